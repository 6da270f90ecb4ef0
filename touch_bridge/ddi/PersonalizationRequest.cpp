#include "ddi/PersonalizationRequest.h"

#include "BridgeErrors.h"

#include "device/Base64.h"
#include "platform/crypto.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace bridge::ddi {
namespace {

using plist::Value;

[[noreturn]] void valueError(const std::string& text)
{
    throw BridgeFailure("ValueError", text);
}

std::optional<std::int64_t> cNumber(const Value& value)
{
    if (value.kind() == Value::Integer)
        return value.integer();
    if (value.kind() != Value::String || value.text().empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value.text().c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value.text()[0] == '-')
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::int64_t identifier(const Value& identifiers, std::string_view key)
{
    const Value* value = identifiers.find(key);
    const std::optional<std::int64_t> number = value == nullptr ? std::nullopt : cNumber(*value);
    if (!number)
        valueError("The personalization identifiers lack " + std::string(key) + ".");
    return *number;
}

// Which request parameter a rule condition tests; empty for a condition the request cannot meet.
std::string_view conditionParameter(std::string_view condition)
{
    if (condition == "ApRawProductionMode" || condition == "ApCurrentProductionMode")
        return "ApProductionMode";
    if (condition == "ApRawSecurityMode")
        return "ApSecurityMode";
    if (condition == "ApRequiresImage4")
        return "ApSupportsImg4";
    if (condition == "ApDemotionPolicyOverride")
        return "DemotionPolicy";
    if (condition == "ApInRomDFU")
        return "ApInRomDFU";
    return {};
}

bool conditionsHold(const Value& conditions, const Value& parameters)
{
    if (conditions.kind() != Value::Dictionary)
        return false;
    for (const auto& [name, expected] : conditions.dictionary()) {
        const std::string_view parameter = conditionParameter(name);
        const Value* actual = parameter.empty() ? nullptr : parameters.find(parameter);
        if (actual == nullptr || !(*actual == expected))
            return false;
    }
    return true;
}

std::string uuidText()
{
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::crypto::randomBytes(bytes))
        valueError("No random bytes for the request identifier.");
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

Value bytesValue(std::string_view bytes)
{
    return Value::data(plist::encodeBase64(bytes));
}

Value ruleParameters()
{
    Value::DictionaryType parameters;
    parameters.emplace("ApProductionMode", Value(true));
    parameters.emplace("ApSecurityDomain", Value(1));
    parameters.emplace("ApSecurityMode", Value(true));
    parameters.emplace("ApSupportsImg4", Value(true));
    return Value(std::move(parameters));
}

} // namespace

Value::DictionaryType emptySigningRequest()
{
    Value::DictionaryType request;
    request.emplace("@HostPlatformInfo", Value("mac"));
    request.emplace("@VersionInfo", Value("libauthinstall-1033.0.2"));
    request.emplace("@UUID", Value(uuidText()));
    return request;
}

const Value& matchingBuildIdentity(const Value& manifest, std::int64_t boardId, std::int64_t chipId)
{
    const Value* identities = manifest.find("BuildIdentities");
    if (identities == nullptr || identities->kind() != Value::Array)
        valueError("The DDI build manifest has no build identities.");
    for (const Value& identity : identities->array()) {
        const Value* board = identity.find("ApBoardID");
        const Value* chip = identity.find("ApChipID");
        if (board == nullptr || chip == nullptr)
            continue;
        if (cNumber(*board) == boardId && cNumber(*chip) == chipId)
            return identity;
    }
    valueError("No DDI identity matches this device.");
}

void applyRestoreRequestRules(Value& entry, const Value& rules, const Value& parameters)
{
    if (rules.kind() != Value::Array || entry.kind() != Value::Dictionary)
        return;
    for (const Value& rule : rules.array()) {
        const Value* conditions = rule.find("Conditions");
        const Value* actions = rule.find("Actions");
        if (conditions == nullptr || actions == nullptr || actions->kind() != Value::Dictionary ||
            !conditionsHold(*conditions, parameters))
            continue;
        for (const auto& [key, value] : actions->dictionary()) {
            // 255 is the rules' "leave as it is".
            if (value.kind() == Value::Integer && value.integer() == 255)
                continue;
            entry.dictionary().insert_or_assign(key, value);
        }
    }
}

std::string personalization_request(const Value& manifest, const Value& identifiers, std::int64_t ecid,
                                    std::string_view nonce)
{
    if (identifiers.kind() != Value::Dictionary)
        valueError("The personalization identifiers are not a dictionary.");
    const std::int64_t boardId = identifier(identifiers, "BoardId");
    const std::int64_t chipId = identifier(identifiers, "ChipID");

    Value::DictionaryType request = emptySigningRequest();
    for (const auto& [key, value] : identifiers.dictionary()) {
        if (key.starts_with("Ap,"))
            request.insert_or_assign(key, value);
    }
    request.insert_or_assign("@ApImg4Ticket", Value(true));
    request.insert_or_assign("@BBTicket", Value(true));
    request.insert_or_assign("ApBoardID", Value(boardId));
    request.insert_or_assign("ApChipID", Value(chipId));
    request.insert_or_assign("ApECID", Value(ecid));
    request.insert_or_assign("ApNonce", bytesValue(nonce));
    request.insert_or_assign("ApProductionMode", Value(true));
    request.insert_or_assign("ApSecurityDomain", Value(1));
    request.insert_or_assign("ApSecurityMode", Value(true));
    request.insert_or_assign("SepNonce", bytesValue(std::string(20, '\0')));
    request.insert_or_assign("UID_MODE", Value(false));

    const Value& identity = matchingBuildIdentity(manifest, boardId, chipId);
    const Value* entries = identity.find("Manifest");
    if (entries == nullptr || entries->kind() != Value::Dictionary)
        valueError("The DDI build identity has no manifest.");
    Value rules;
    if (const Value* trustCache = entries->find("LoadableTrustCache")) {
        if (const Value* info = trustCache->find("Info")) {
            if (const Value* found = info->find("RestoreRequestRules"))
                rules = *found;
        }
    }
    const Value parameters = ruleParameters();
    for (const auto& [name, entry] : entries->dictionary()) {
        const Value* info = entry.find("Info");
        const Value* trusted = entry.find("Trusted");
        if (info == nullptr || trusted == nullptr || trusted->kind() != Value::Boolean || !trusted->boolean())
            continue;
        Value item = entry;
        item.dictionary().erase("Info");
        applyRestoreRequestRules(item, rules, parameters);
        if (item.find("Digest") == nullptr)
            item.dictionary().emplace("Digest", bytesValue({}));
        request.insert_or_assign(name, std::move(item));
    }
    return plist::serialize(Value(std::move(request)));
}

std::string cryptex_personalization_request(const Value& identity, const Value& identifiers, std::string_view nonce)
{
    if (identifiers.kind() != Value::Dictionary)
        valueError("The personalization identifiers are not a dictionary.");
    Value::DictionaryType request = emptySigningRequest();
    // The identity's own Cryptex1 tags name the cryptex; the phone's identifiers name the phone.
    for (const auto& [key, value] : identity.dictionary()) {
        if (key.starts_with("Cryptex1,"))
            request.insert_or_assign(key, value);
    }
    for (const auto& [key, value] : identifiers.dictionary()) {
        if (key.starts_with("Ap") || key.starts_with("Cryptex1,"))
            request.insert_or_assign(key, value);
    }
    request.insert_or_assign("@Cryptex1,Ticket", Value(true));
    request.insert_or_assign("Cryptex1,Nonce", bytesValue(nonce));
    const Value* entries = identity.find("Manifest");
    if (entries == nullptr || entries->kind() != Value::Dictionary)
        valueError("The cryptex build identity has no manifest.");
    for (const auto& [name, entry] : entries->dictionary()) {
        const Value* trusted = entry.find("Trusted");
        if (!name.starts_with("Cryptex1,") || trusted == nullptr || trusted->kind() != Value::Boolean ||
            !trusted->boolean())
            continue;
        Value item = entry;
        item.dictionary().erase("Info");
        if (item.find("Digest") == nullptr)
            item.dictionary().emplace("Digest", bytesValue({}));
        request.insert_or_assign(name, std::move(item));
    }
    return plist::serialize(Value(std::move(request)));
}

} // namespace bridge::ddi
