#include "ddi/CryptexAnswer.h"

#include "BridgeErrors.h"
#include "device/Base64.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace bridge::ddi {
namespace {

using remote::XpcArray;
using remote::XpcData;
using remote::XpcDictionary;
using remote::XpcObject;
using plist::Value;

[[noreturn]] void malformed(const std::string& what)
{
    throw BridgeFailure("CryptexAnswerError", "The cryptex service's answer " + what + ".");
}

const std::string* textAt(const XpcObject& entry, const char* key)
{
    const XpcObject* value = entry.find(key);
    return value ? value->get<std::string>() : nullptr;
}

std::string integerText(const XpcObject& value)
{
    if (const auto* signedValue = value.get<std::int64_t>())
        return std::to_string(*signedValue);
    if (const auto* unsignedValue = value.get<std::uint64_t>())
        return std::to_string(*unsignedValue);
    return "?";
}

// The service's names for the chip's identity, as the Image4 tags they stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kChipNames{{
    {"img4_chip_chip", "ApChipID"},
    {"img4_chip_bord", "ApBoardID"},
    {"img4_chip_ecid", "ApECID"},
    {"img4_chip_sdom", "ApSecurityDomain"},
    {"img4_chip_cpro", "ApProductionMode"},
    {"img4_chip_csec", "ApSecurityMode"},
    {"img4_chip_esec", "ApSecurityMode"},
}};

std::string signingName(const std::string& key)
{
    for (const auto& [chip, tag] : kChipNames)
        if (key == chip)
            return std::string(tag);
    return key;
}

} // namespace

XpcObject cryptexAnswerArguments(const std::string& routine, const XpcObject& answer)
{
    if (!answer.get<XpcDictionary>())
        malformed("to " + routine + " is not a dictionary");
    if (const XpcObject* failure = answer.find("cferr")) {
        std::string description = "no description";
        if (const XpcObject* info = failure->find("cferr_userinfo"))
            if (const std::string* text = textAt(*info, "NSLocalizedDescription"))
                description = *text;
        const std::string* domain = textAt(*failure, "cferr_domain");
        const XpcObject* code = failure->find("cferr_code");
        throw BridgeFailure("CryptexServiceError", "The phone refused " + routine + ": " + description + " (" +
                                                       (domain ? *domain : std::string("?")) + " " +
                                                       (code ? integerText(*code) : std::string("?")) + ")");
    }
    if (const XpcObject* error = answer.find("error")) {
        const auto* signedCode = error->get<std::int64_t>();
        const auto* unsignedCode = error->get<std::uint64_t>();
        if (!signedCode && !unsignedCode)
            malformed("to " + routine + " has an error that is no number");
        if ((signedCode && *signedCode != 0) || (unsignedCode && *unsignedCode != 0))
            throw BridgeFailure("CryptexServiceError",
                                "The phone refused " + routine + " with error " + integerText(*error) + ".");
    }
    const XpcObject* arguments = answer.find("argv");
    if (!arguments)
        return XpcDictionary{};
    if (!arguments->get<XpcDictionary>())
        malformed("to " + routine + " has arguments that are no dictionary");
    return *arguments;
}

std::vector<InstalledCryptex> installedCryptexesIn(const XpcObject& arguments)
{
    std::vector<InstalledCryptex> installed;
    const XpcObject* listed = arguments.find("remote-cryptex-array");
    if (!listed)
        return installed;
    const auto* entries = listed->get<XpcArray>();
    if (!entries)
        malformed("lists its cryptexes in no array");
    for (const XpcObject& entry : *entries) {
        const std::string* identifier = textAt(entry, "remote-cryptex-identifier");
        const std::string* version = textAt(entry, "remote-cryptex-version");
        if (!identifier || !version)
            malformed("lists a cryptex without its identifier and version");
        installed.push_back({*identifier, *version});
    }
    return installed;
}

Value personalizationIdentifiersIn(const XpcObject& arguments)
{
    const auto* given = arguments.get<XpcDictionary>();
    if (!given)
        malformed("names its personalization identifiers in no dictionary");
    Value::DictionaryType identifiers;
    for (const remote::XpcEntry& entry : *given)
        identifiers.insert_or_assign(signingName(entry.key), plistFromXpc(entry.value));
    if (identifiers.empty())
        malformed("names no personalization identifiers");
    return Value(std::move(identifiers));
}

std::string cryptexNonceIn(const XpcObject& arguments)
{
    const XpcObject* nonce = arguments.find("nonce");
    const auto* bytes = nonce ? nonce->get<XpcData>() : nullptr;
    if (!bytes)
        malformed("holds no nonce");
    if (bytes->size() < 6)
        malformed("holds a nonce structure too short to read");
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>((*bytes)[bytes->size() - 4 + i]) << (8 * i);
    if (length == 0 || length > bytes->size() - 6)
        malformed("holds a nonce structure whose length does not fit");
    return std::string(reinterpret_cast<const char*>(bytes->data()) + 2, length);
}

Value plistFromXpc(const XpcObject& value)
{
    if (const auto* boolean = value.get<bool>())
        return Value(*boolean);
    if (const auto* signedValue = value.get<std::int64_t>())
        return Value(*signedValue);
    if (const auto* unsignedValue = value.get<std::uint64_t>()) {
        if (*unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            malformed("holds an integer beyond the signed range");
        return Value(static_cast<std::int64_t>(*unsignedValue));
    }
    if (const auto* real = value.get<double>())
        return Value::real(*real);
    if (const auto* text = value.get<std::string>())
        return Value(*text);
    if (const auto* data = value.get<XpcData>())
        return Value::data(
            plist::encodeBase64(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
    if (const auto* array = value.get<XpcArray>()) {
        Value::ArrayType items;
        for (const XpcObject& item : *array)
            items.push_back(plistFromXpc(item));
        return Value(std::move(items));
    }
    if (const auto* dictionary = value.get<XpcDictionary>()) {
        Value::DictionaryType entries;
        for (const remote::XpcEntry& entry : *dictionary)
            entries.insert_or_assign(entry.key, plistFromXpc(entry.value));
        return Value(std::move(entries));
    }
    malformed("holds a value no property list can carry");
}

XpcObject xpcFromPlist(const Value& value)
{
    switch (value.kind()) {
    case Value::Boolean: return value.boolean();
    case Value::Integer:
        if (value.integer() >= 0)
            return static_cast<std::uint64_t>(value.integer());
        return value.integer();
    case Value::Real: return value.realValue();
    case Value::String: return value.text();
    case Value::Data: {
        const std::optional<std::string> bytes = plist::decodeBase64(value.text());
        if (!bytes)
            throw BridgeFailure("ValueError", "A data value of the cryptex assets is no Base64 text.");
        return XpcData(bytes->begin(), bytes->end());
    }
    case Value::Array: {
        XpcArray items;
        for (const Value& item : value.array())
            items.push_back(xpcFromPlist(item));
        return items;
    }
    case Value::Dictionary: {
        XpcDictionary entries;
        for (const auto& [key, item] : value.dictionary())
            entries.push_back({key, xpcFromPlist(item)});
        return entries;
    }
    case Value::None: break;
    }
    return remote::XpcNull{};
}

} // namespace bridge::ddi
