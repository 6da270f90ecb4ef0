#include "AirPlayRecordRules.h"

#include "DeviceIdFallback.h"

#include "platform/environment.h"

#include <algorithm>

namespace dnssd {
namespace {

constexpr std::string_view kModeVariable = "IPHONE_MIRROR_AIRPLAY_MODE";
constexpr std::string_view kDeviceIdVariable = "IPHONE_MIRROR_AIRPLAY_DEVICE_ID";
constexpr std::string_view kPublicKeyVariable = "IPHONE_MIRROR_AIRPLAY_PUBLIC_KEY";

constexpr std::string_view kPlainFeatures = "0x5A7FFEE6,0x0";
constexpr std::string_view kMergedFeatures = "0x5A7FFEF7,0x0";
constexpr std::string_view kModel = "AppleTV3,2";
constexpr std::string_view kSourceVersion = "220.68";
constexpr std::string_view kPairingIdentity = "2e388006-13ba-4041-9a67-25dd4a43d536";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string withoutColons(std::string_view id)
{
    std::string digits;
    std::copy_if(id.begin(), id.end(), std::back_inserter(digits), [](char c) { return c != ':'; });
    return digits;
}

} // namespace

bool isMergedMode(const std::optional<std::string>& value)
{
    return value && (*value == "media" || *value == "combined");
}

std::optional<std::string> validDeviceIdVariable(const std::optional<std::string>& value)
{
    if (!value || value->size() != 17)
        return std::nullopt;
    for (std::size_t i = 0; i < value->size(); ++i) {
        const char c = (*value)[i];
        if (i % 3 == 2 ? c != ':' : !isHexDigit(c))
            return std::nullopt;
    }
    return value;
}

std::optional<std::string> validPublicKey(const std::optional<std::string>& value)
{
    if (!value || value->size() != 64)
        return std::nullopt;
    const bool lowerHex = std::all_of(value->begin(), value->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return lowerHex ? value : std::nullopt;
}

std::string readDeviceId(bool withColons)
{
    std::string id;
    if (auto variable = validDeviceIdVariable(platform::env::get(kDeviceIdVariable)))
        id = std::move(*variable);
    else
        id = fallbackDeviceId();
    return withColons ? id : withoutColons(id);
}

ModeSettings readModeSettings()
{
    ModeSettings settings;
    settings.merged = isMergedMode(platform::env::get(kModeVariable));
    settings.deviceIdWithColons = readDeviceId(true);
    settings.deviceIdDigits = withoutColons(settings.deviceIdWithColons);
    settings.publicKey = validPublicKey(platform::env::get(kPublicKeyVariable));
    return settings;
}

ModeDecision ModeRules::applyModeRules(std::string_view serviceType, std::string_view name, std::uint16_t port,
                                       const ModeSettings& settings)
{
    ModeDecision decision{false, std::string(name), port};
    if (!settings.merged && serviceType == kRaopService) {
        raopPort_.store(port);
        decision.swallowed = true;
    } else if (!settings.merged && serviceType == kAirPlayService) {
        if (const auto remembered = raopPort_.load(); remembered != 0)
            decision.port = remembered;
    } else if (settings.merged && serviceType == kRaopService) {
        // Senders read the receiver's identifier from the RAOP name, "<12 digits>@<name>".
        const auto at = name.find('@');
        const std::string_view shown = at == std::string_view::npos ? name : name.substr(at + 1);
        decision.name = settings.deviceIdDigits + "@" + std::string(shown);
    }
    return decision;
}

void applyAirPlayOverrides(std::string_view serviceType, const ModeSettings& settings, TxtEntries& entries)
{
    const auto set = [&](std::string_view key, std::string_view value) { setTxtEntry(entries, key, value); };
    if (serviceType == kAirPlayService) {
        set("features", settings.merged ? kMergedFeatures : kPlainFeatures);
        set("deviceid", settings.deviceIdWithColons);
        if (!settings.merged)
            return;
        set("model", kModel);
        set("srcvers", kSourceVersion);
        set("pi", kPairingIdentity);
        if (settings.publicKey)
            set("pk", *settings.publicKey);
        set("pw", "false");
    } else if (serviceType == kRaopService && settings.merged) {
        set("ft", kMergedFeatures);
        set("am", kModel);
        set("vs", kSourceVersion);
        if (settings.publicKey)
            set("pk", *settings.publicKey);
        set("vv", "2");
        set("cn", "0,1,2,3");
        set("rhd", "5.6.0.0");
    }
}

} // namespace dnssd
