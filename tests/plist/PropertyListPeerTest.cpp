// Our reader and writer against two independent implementations: Python's plistlib and
// libplist's plistutil. Each direction is checked on its own: what a peer reads from our document
// is reported back as typed JSON (plistlib describes it), and what a peer writes is read by us.
// plistutil converts between XML and binary, so plistlib's binary reader and writer observe it.
#include "PlistBuilders.h"
#include "device/PropertyList.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <optional>
#include <string>

namespace {

using plist::Value;
using tavrin::test::array;
using tavrin::test::dict;
using tavrin::test::runChildProgram;
using Json = nlohmann::json;

std::string withoutWhitespace(std::string_view text)
{
    std::string result;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            result += c;
    }
    return result;
}

// Peers wrap Base64 text differently; the bytes are what must agree.
Value canonical(const Value& value)
{
    switch (value.kind()) {
    case Value::Data:
        return Value::data(withoutWhitespace(value.text()));
    case Value::Array: {
        Value::ArrayType elements;
        for (const Value& element : value.array())
            elements.push_back(canonical(element));
        return Value(std::move(elements));
    }
    case Value::Dictionary: {
        Value::DictionaryType entries;
        for (const auto& [key, entry] : value.dictionary())
            entries.emplace(key, canonical(entry));
        return Value(std::move(entries));
    }
    default:
        return value;
    }
}

Json typed(const Value& value)
{
    switch (value.kind()) {
    case Value::Boolean: return {{"bool", value.boolean()}};
    case Value::Integer: return {{"int", value.integer()}};
    case Value::Real: {
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value.realValue()).ptr;
        return {{"real", std::string(buffer, end)}};
    }
    case Value::String: return {{"string", value.text()}};
    case Value::Data: return {{"data", withoutWhitespace(value.text())}};
    case Value::Array: {
        Json elements = Json::array();
        for (const Value& element : value.array())
            elements.push_back(typed(element));
        return {{"array", elements}};
    }
    case Value::Dictionary: {
        Json entries = Json::object();
        for (const auto& [key, entry] : value.dictionary())
            entries[key] = typed(entry);
        return {{"dict", entries}};
    }
    default:
        ADD_FAILURE() << "no typed form for kind " << value.kind();
        return {};
    }
}

Value fromTyped(const Json& json)
{
    const std::string kind = json.begin().key();
    const Json& content = json.begin().value();
    if (kind == "bool")
        return Value(content.get<bool>());
    if (kind == "int")
        return Value(content.get<std::int64_t>());
    if (kind == "real") {
        std::string text = content.get<std::string>();
        double real = 0;
        std::from_chars(text.data(), text.data() + text.size(), real);
        return Value::real(real);
    }
    if (kind == "string" || kind == "date")
        return Value(content.get<std::string>());
    if (kind == "data")
        return Value::data(content.get<std::string>());
    if (kind == "array") {
        Value::ArrayType elements;
        for (const Json& element : content)
            elements.push_back(fromTyped(element));
        return Value(std::move(elements));
    }
    Value::DictionaryType entries;
    for (const auto& [key, entry] : content.items())
        entries.emplace(key, fromTyped(entry));
    return Value(std::move(entries));
}

void writeFile(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::filesystem::path& path)
{
    std::string content(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

std::optional<std::filesystem::path> python()
{
    if (auto system = tavrin::test::findProgram("/usr/bin/python3"))
        return system;
    return tavrin::test::findProgram("python3");
}

class Peers {
public:
    Peers() : python_(python()), plistutil_(tavrin::test::findProgram("plistutil")) {}

    bool hasPython() const { return python_.has_value(); }
    bool hasPlistutil() const { return plistutil_.has_value(); }

    // What plistlib reads from the file (XML or binary).
    Value pythonReads(const std::filesystem::path& plistFile)
    {
        auto described = dir_ / "described.json";
        run({python_->string(), TAVRIN_PLIST_PEER_SCRIPT, "describe", plistFile.string(), described.string()});
        return fromTyped(Json::parse(readFile(described)));
    }

    // The value written by plistlib, as "xml" or "bin".
    std::filesystem::path pythonWrites(const Json& value, const std::string& form)
    {
        auto input = dir_ / "input.json";
        auto output = dir_ / ("python." + form);
        writeFile(input, value.dump());
        run({python_->string(), TAVRIN_PLIST_PEER_SCRIPT, "build", input.string(), output.string(), form});
        return output;
    }

    std::filesystem::path plistutilConverts(const std::filesystem::path& input, const std::string& form)
    {
        auto output = dir_ / ("plistutil." + form);
        run({plistutil_->string(), "-i", input.string(), "-o", output.string(), "-f", form});
        return output;
    }

    std::filesystem::path ours(const Value& value)
    {
        auto path = dir_ / "ours.xml";
        writeFile(path, plist::serialize(value));
        return path;
    }

    std::filesystem::path oursBinary(const Value& value)
    {
        auto path = dir_ / "ours.bin";
        writeFile(path, plist::serializeBinary(value));
        return path;
    }

private:
    static void run(const std::vector<std::string>& argv)
    {
        auto result = runChildProgram(argv);
        ASSERT_EQ(result.exitCode, 0) << argv[0] << " " << argv[2] << ": " << result.output;
    }

    tavrin::test::TempDir dir_;
    std::optional<std::filesystem::path> python_;
    std::optional<std::filesystem::path> plistutil_;
};

struct PeerCase {
    const char* name;
    Value value;
};

void PrintTo(const PeerCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string allBytesBase64()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    bytes += "xy"; // 258 bytes: the encoding ends in padding
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        std::size_t present = std::min<std::size_t>(3, bytes.size() - i);
        if (present > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (present > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= present ? alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return text;
}

Value deepNesting(int levels)
{
    Value value("bottom");
    for (int i = 0; i < levels; ++i)
        value = i % 2 ? dict({{"level", value}}) : array({value, Value(i)});
    return value;
}

Value manyIntegers()
{
    Value::ArrayType elements;
    for (std::int64_t i = -500; i < 500; ++i)
        elements.push_back(Value(i * 1000003));
    return Value(std::move(elements));
}

class PlistPeers : public testing::TestWithParam<PeerCase> {
protected:
    Value expected() const { return canonical(GetParam().value); }
    Peers peers_;
};

TEST_P(PlistPeers, PlistlibReadsWhatWeWrite)
{
    if (!peers_.hasPython())
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(peers_.pythonReads(peers_.ours(GetParam().value)), expected());
}

TEST_P(PlistPeers, PlistlibAndWeReadOurBinaryForm)
{
    const std::string binary = plist::serializeBinary(GetParam().value);
    EXPECT_EQ(canonical(plist::parseBinary(binary)), expected());
    if (!peers_.hasPython())
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(peers_.pythonReads(peers_.oursBinary(GetParam().value)), expected());
}

TEST_P(PlistPeers, WeReadWhatPlistlibWrites)
{
    if (!peers_.hasPython())
        GTEST_SKIP() << "python3 is not installed";
    auto written = peers_.pythonWrites(typed(GetParam().value), "xml");
    EXPECT_EQ(canonical(plist::parse(readFile(written))), expected());
}

TEST_P(PlistPeers, PlistutilReadsWhatWeWrite)
{
    if (!peers_.hasPython() || !peers_.hasPlistutil())
        GTEST_SKIP() << "python3 or plistutil is not installed";
    auto binary = peers_.plistutilConverts(peers_.ours(GetParam().value), "bin");
    EXPECT_EQ(peers_.pythonReads(binary), expected());
}

TEST_P(PlistPeers, WeReadWhatPlistutilWrites)
{
    if (!peers_.hasPython() || !peers_.hasPlistutil())
        GTEST_SKIP() << "python3 or plistutil is not installed";
    auto binary = peers_.pythonWrites(typed(GetParam().value), "bin");
    auto xml = peers_.plistutilConverts(binary, "xml");
    EXPECT_EQ(canonical(plist::parse(readFile(xml))), expected());
}

INSTANTIATE_TEST_SUITE_P(Plist, PlistPeers, testing::Values(
    PeerCase{"EmptyDictionary", dict({})},
    PeerCase{"EmptyArray", array({})},
    PeerCase{"Integers", array({Value(0), Value(-1), Value(1), Value(std::int64_t{4294967296}),
                                Value(std::int64_t{-9223372036854775807 - 1}),
                                Value(std::int64_t{9223372036854775807})})},
    PeerCase{"Booleans", dict({{"yes", Value(true)}, {"no", Value(false)}})},
    PeerCase{"Reals", array({Value::real(0.1), Value::real(1e20), Value::real(-2.5e-300),
                             Value::real(5e-324), Value::real(100), Value::real(1.0 / 3.0),
                             Value::real(1.7976931348623157e308), Value::real(-0.0), Value::real(123456.75)})},
    PeerCase{"StringsNeedingEscapes", array({Value("a < b && c > \"d\" 'e'"), Value("]]>"), Value("&amp;")})},
    PeerCase{"StringsWithSpace", array({Value(" a "), Value("\ttab\nline\n"), Value("  "), Value("")})},
    PeerCase{"Unicode", dict({{"\xE4\xB8\xAD\xE6\x96\x87", Value("\xF0\x9F\x98\x80 \xC3\xA9\xE2\x82\xAC")}})},
    PeerCase{"Keys", dict({{"", Value(1)}, {"<&>", Value(2)}, {"B", Value(3)}, {"a", Value(4)},
                           {" spaced ", Value(5)}})},
    PeerCase{"Data", array({Value::data(allBytesBase64()), Value::data(""), Value::data("AA==")})},
    PeerCase{"LongString", Value(std::string(100000, 'x') + "\xE4\xB8\xAD")},
    PeerCase{"ManyIntegers", manyIntegers()},
    PeerCase{"DeepNesting", deepNesting(100)},
    PeerCase{"DeviceList", dict({{"DeviceList", array({dict({
        {"DeviceID", Value(3)}, {"MessageType", Value("Attached")},
        {"Properties", dict({{"ConnectionType", Value("USB")}, {"DeviceID", Value(3)},
                             {"LocationID", Value(std::int64_t{336592896})}, {"ProductID", Value(4776)},
                             {"SerialNumber", Value("00008030-001A35E11E88802E")}})}})})}})},
    PeerCase{"Sample", tavrin::test::samplePlist()}),
    tavrin::test::CaseName());

TEST(PlistPeerDates, DatesWrittenByPeersAreReadAsStrings)
{
    Peers peers;
    if (!peers.hasPython() || !peers.hasPlistutil())
        GTEST_SKIP() << "python3 or plistutil is not installed";
    const Json withDate = {{"dict", {{"When", {{"date", "2024-01-02T03:04:05Z"}}}}}};
    const Value expected = dict({{"When", Value("2024-01-02T03:04:05Z")}});
    EXPECT_EQ(plist::parse(readFile(peers.pythonWrites(withDate, "xml"))), expected);
    auto viaPlistutil = peers.plistutilConverts(peers.pythonWrites(withDate, "bin"), "xml");
    EXPECT_EQ(plist::parse(readFile(viaPlistutil)), expected);
}

} // namespace
