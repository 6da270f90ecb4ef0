// The receiver's identity: the pure derivations as tables, and the whole derivation on this
// machine's kernel in UTS namespaces of given host names, checked against python3's and
// sha256sum's answers.
#include "PairingLabel.h"
#include "ReceiverIdentity.h"

#include "platform/environment.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace receiver_identity;
using tavrin::test::TempDir;

// The name is taken up to the first dot, upper-cased and cut: "averyveryverylonghostname" has 25
// letters and keeps the first 15, ending in "LO". An empty first label, whether from "" or from a
// leading dot, gives "Tavrin" in mixed case, so the fallback is not upper-cased.
TEST(ReceiverIdentity, NetBiosNameIsTheFirstLabelUpperCasedToFifteenUnits)
{
    const struct {
        std::string host;
        std::u16string expected;
    } cases[] = {
        {"tavrin-pc", u"TAVRIN-PC"},
        {"build-host-42.example.org", u"BUILD-HOST-42"},
        {"averyveryverylonghostname", u"AVERYVERYVERYLO"},
        {"", u"Tavrin"},
        {".example.org", u"Tavrin"},
        {"caf\xc3\xa9-box", u"CAF\u00e9-BOX"}, // only ASCII letters change case
    };
    for (const auto& c : cases)
        EXPECT_EQ(netBiosNameOf(c.host), c.expected) << c.host;
}

TEST(ReceiverIdentity, DeviceIdIsStableUpperCaseAndCountsOnlyTheLowByteOfEachUnit)
{
    // Seventeen characters are six two-digit pairs with five colons between them, at indexes 2, 5,
    // 8, 11 and 14. The first pair is fixed at 02; the other five vary with the name.
    const std::string id = deviceIdFromName(u"TAVRIN-PC");
    EXPECT_EQ(id, deviceIdFromName(u"TAVRIN-PC"));
    EXPECT_NE(id, deviceIdFromName(u"OTHER-PC"));
    ASSERT_EQ(id.size(), 17u);
    EXPECT_EQ(id.substr(0, 3), "02:");
    for (std::size_t i = 2; i < id.size(); i += 3)
        EXPECT_EQ(id[i], ':') << id;
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
    // U+0141 and U+0041 share their low byte.
    EXPECT_EQ(deviceIdFromName(u"\u0141B"), deviceIdFromName(u"AB"));
}

// The seed depends on both the device ID and the label, so changing the last digit of the ID
// changes it. A label one byte short, made here with substr(1), gives an empty string instead of a
// hash of what is there.
TEST(ReceiverIdentity, PairingSeedNeedsAWholeLabel)
{
    const std::string label(kPairingLabelBytes, 'x');
    const std::string seed = derivePairingSeed("02:11:22:33:44:55", label);
    ASSERT_EQ(seed.size(), 64u);
    EXPECT_EQ(seed.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(seed, derivePairingSeed("02:11:22:33:44:56", label));
    EXPECT_TRUE(derivePairingSeed("02:11:22:33:44:55", label.substr(1)).empty());
}

TEST(ReceiverIdentity, UdnFromSeed)
{
    // The seed has to be exactly 64 characters; 63 and 65 both give the fixed UDN. Otherwise its
    // first 32 digits are used, with the one at index 12 replaced by 4 and the one at index 16
    // mapped to 8, 9, a or b. The expected mapping follows the low two bits of the character code,
    // not of the digit's value: 'f' is 0x66, whose low bits are 2, hence 'a', while 'c' is 0x63
    // and gives 'b'.
    const struct {
        std::string seed;
        std::string udn;
    } cases[] = {
        {std::string(63, 'a'), "uuid:7f1e0000-0000-4000-8000-000000000001"},
        {std::string(65, 'a'), "uuid:7f1e0000-0000-4000-8000-000000000001"},
        {"0123456789abcdef0123456789abcdef" + std::string(32, 'f'), "uuid:01234567-89ab-4def-8123-456789abcdef"},
        {std::string(16, '0') + "1" + std::string(47, '0'), "uuid:00000000-0000-4000-9000-000000000000"},
        {std::string(16, '0') + "f" + std::string(47, '0'), "uuid:00000000-0000-4000-a000-000000000000"},
        {std::string(16, '0') + "c" + std::string(47, '0'), "uuid:00000000-0000-4000-b000-000000000000"},
        {std::string(16, '0') + "d" + std::string(47, '0'), "uuid:00000000-0000-4000-8000-000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deriveUpnpUdn(c.seed), c.udn) << c.seed;
}

TEST(ReceiverIdentity, FriendlyName)
{
    // A trailing " AirPlay" is dropped, space included and case-sensitively, before " Video" is
    // appended. "AirPlay" alone has no space in front and stays, whereas " AirPlay" is removed
    // whole.
    const std::map<std::string, std::string> cases = {
        {"Tavrin", "Tavrin Video"},
        {"Tavrin AirPlay", "Tavrin Video"},
        {"AirPlay", "AirPlay Video"},
        {" AirPlay", " Video"},
        {"Tavrin airplay", "Tavrin airplay Video"},
        {"", " Video"},
    };
    for (const auto& [name, friendly] : cases)
        EXPECT_EQ(makeFriendlyName(name), friendly) << name;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> keyValues(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Runs the probe under a chosen host name without renaming the machine. That needs the right to
// make a UTS namespace, so SetUp tries it once and skips the test if it fails.
class IdentityInNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto unshare = tavrin::test::findProgram("unshare");
        auto python = tavrin::test::findProgram("python3");
        auto sha = tavrin::test::findProgram("sha256sum");
        if (!unshare || !python || !sha)
            GTEST_SKIP() << "needs unshare, python3 and sha256sum";
        unshare_ = unshare->string();
        python_ = python->string();
        sha_ = sha->string();
        if (tavrin::test::runChildProgram({unshare_, "--uts", "true"}).exitCode != 0)
            GTEST_SKIP() << "cannot make a UTS namespace here (needs root)";
        saved_ = platform::env::get("XDG_DATA_HOME");
    }
    void TearDown() override
    {
        if (saved_)
            platform::env::set("XDG_DATA_HOME", *saved_);
        else
            platform::env::unset("XDG_DATA_HOME");
    }

    // The probe's lines, run with `hostName` as the namespace's host name and `dataHome` as its
    // data folder.
    std::map<std::string, std::string> probe(const std::string& hostName, const std::filesystem::path& dataHome)
    {
        platform::env::set("XDG_DATA_HOME", dataHome.string());
        // The words after the script become $0, $1 and $2: "sh", the host name and the probe's
        // path. Passed this way they are not parsed as shell text. The && keeps the probe from
        // running under the old name if hostname fails, and exec puts the probe in the shell's
        // place, so its exit code comes through.
        const auto result = tavrin::test::runChildProgram(
            {unshare_, "--uts", "/bin/sh", "-c", "hostname \"$1\" && exec \"$2\"", "sh", hostName, TAVRIN_IDENTITY_PROBE});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return keyValues(result.output);
    }
    std::string pythonDeviceId(const std::string& hostName)
    {
        // Reckons the ID again without the receiver's code. Slicing the little-endian UTF-16 bytes
        // with [0::2] takes the low byte of each unit; each byte, the suffix's included, is xored
        // in before the multiplication. The mask is needed because Python integers do not wrap at
        // 64 bits. The five low bytes of the hash are printed lowest first.
        static const char* const kScript = R"(import sys
label = sys.argv[1].split('.')[0]
name = ''.join(c.upper() if 'a' <= c <= 'z' else c for c in label)[:15] or 'Tavrin'
h = 0x14650FB0739D0383
for unit in name.encode('utf-16-le')[0::2] + b'airplay-compat-v3':
    h = ((h ^ unit) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
print('02:' + ':'.join('%02X' % ((h >> (8 * i)) & 0xFF) for i in range(5)))
)";
        const auto result = tavrin::test::runChildProgram({python_, "-c", kScript, hostName});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return trimmed(result.output);
    }
    std::string sha256sumOf(const std::string& text)
    {
        // printf %s writes the text without a newline, which would otherwise be hashed too.
        // sha256sum prints a file name after the digest, so the output is cut at the first space.
        const auto result = tavrin::test::runChildProgram(
            {"/bin/sh", "-c", "printf %s \"$1\" | \"$2\"", "sh", text, sha_});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output.substr(0, result.output.find(' '));
    }

    std::string unshare_;
    std::string python_;
    std::string sha_;
    std::optional<std::string> saved_;
};

TEST_F(IdentityInNamespace, DeviceIdAndSeedMatchIndependentReckoning)
{
    // One data folder serves all three host names, so the later probes find the label that the
    // first one made. The file has to be read after a probe has run. The seed must be the SHA-256
    // of the ID text directly followed by the label.
    TempDir data;
    for (const char* host : {"tavrin-pc", "Build-Host-42.example.org", "averyveryverylonghostname"}) {
        const auto values = probe(host, data.path());
        EXPECT_EQ(values.at("device_id"), pythonDeviceId(host)) << host;
        const std::string label = fileText(data / "tavrin/wireless/pairing-label");
        ASSERT_EQ(label.size(), kPairingLabelBytes);
        EXPECT_EQ(values.at("seed"), sha256sumOf(values.at("device_id") + label)) << host;
    }
}

TEST_F(IdentityInNamespace, LabelIsMadeOnceAndKeptPrivatePerDataFolder)
{
    TempDir first;
    TempDir second;
    const auto made = probe("tavrin-pc", first.path());
    EXPECT_EQ(made.at("label_status"), "created");
    const auto again = probe("tavrin-pc", first.path());
    EXPECT_EQ(again.at("label_status"), "loaded");
    EXPECT_EQ(again.at("seed"), made.at("seed"));
    const auto elsewhere = probe("tavrin-pc", second.path());
    EXPECT_EQ(elsewhere.at("label_status"), "created");
    EXPECT_EQ(elsewhere.at("device_id"), made.at("device_id"));
    EXPECT_NE(elsewhere.at("seed"), made.at("seed"));

    const std::string label = fileText(first / "tavrin/wireless/pairing-label");
    EXPECT_EQ(label.find_first_not_of("0123456789abcdef"), std::string::npos) << label;
    struct stat info {};
    ASSERT_EQ(::stat((first / "tavrin/wireless/pairing-label").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((first / "tavrin/wireless").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PairingLabelFile, AFileThatIsNotALabelIsRefusedAndKept)
{
    TempDir data;
    const auto file = data / "wireless/pairing-label";
    std::filesystem::create_directories(file.parent_path());
    for (const std::string& content : {std::string(kPairingLabelBytes, 'a') + "\n", std::string(33, 'a'),
                                      std::string(33, 'a') + "\t", std::string()}) {
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before the load reads it, and trunc clears what the previous round left.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        const PairingLabel label = loadOrCreatePairingLabel(file);
        EXPECT_EQ(label.status, PairingLabel::Status::Invalid) << content.size();
        EXPECT_TRUE(label.value.empty());
        EXPECT_EQ(fileText(file), content);
    }
}

TEST(PairingLabelFile, NoDataFolderMeansNoLabel)
{
    // An empty path gives no place for a label. In the second case the parent is a regular file,
    // so no folder can be made there.
    EXPECT_EQ(loadOrCreatePairingLabel({}).status, PairingLabel::Status::Unavailable);
    TempDir data;
    std::ofstream(data / "blocker") << "a file where the folder should be";
    EXPECT_EQ(loadOrCreatePairingLabel(data / "blocker/pairing-label").status, PairingLabel::Status::Unavailable);
}

} // namespace
