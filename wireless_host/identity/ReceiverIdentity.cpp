#include "ReceiverIdentity.h"

#include "PairingLabel.h"
#include "text/Unicode.h"

#include "platform/crypto.h"
#include "platform/host_name.h"

#include <fmt/format.h>

#include <cstdint>

namespace receiver_identity {
namespace {

constexpr std::size_t kNetBiosNameUnits = 15;
constexpr std::uint64_t kHashStart = 0x14650FB0739D0383ULL;
constexpr std::uint64_t kHashPrime = 0x100000001B3ULL;
constexpr std::string_view kDeviceIdSalt = "airplay-compat-v3";
constexpr std::string_view kFallbackUdn = "uuid:7f1e0000-0000-4000-8000-000000000001";
constexpr std::string_view kAirPlaySuffix = " AirPlay";

constexpr std::uint64_t hashStep(std::uint64_t hash, std::uint8_t byte)
{
    return (hash ^ byte) * kHashPrime;
}

} // namespace

std::u16string netBiosNameOf(std::string_view hostName)
{
    const std::string_view label = hostName.substr(0, hostName.find('.'));
    std::u16string name = text::utf8ToUtf16Lenient(label);
    if (name.size() > kNetBiosNameUnits)
        name.resize(kNetBiosNameUnits);
    for (char16_t& unit : name) {
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
    return name.empty() ? std::u16string(u"Tavrin") : name;
}

std::u16string netBiosName()
{
    const auto host = platform::hostName();
    return netBiosNameOf(host ? *host : std::string());
}

std::string deviceIdFromName(std::u16string_view netBiosName)
{
    std::uint64_t hash = kHashStart;
    for (const char16_t unit : netBiosName)
        hash = hashStep(hash, static_cast<std::uint8_t>(unit & 0xFF));
    for (const char byte : kDeviceIdSalt)
        hash = hashStep(hash, static_cast<std::uint8_t>(byte));
    return fmt::format("02:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", hash & 0xFF, (hash >> 8) & 0xFF, (hash >> 16) & 0xFF,
                       (hash >> 24) & 0xFF, (hash >> 32) & 0xFF);
}

std::string deriveDeviceId()
{
    return deviceIdFromName(netBiosName());
}

std::string derivePairingSeed(std::string_view deviceId, std::string_view pairingLabel)
{
    if (pairingLabel.size() != kPairingLabelBytes)
        return {};
    platform::crypto::Sha256 hash;
    hash.update(deviceId);
    hash.update(pairingLabel);
    const auto digest = hash.finish();
    if (!digest)
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string seed;
    seed.reserve(64);
    for (const std::uint8_t byte : *digest) {
        seed += kDigits[byte >> 4];
        seed += kDigits[byte & 0x0F];
    }
    return seed;
}

std::string deriveUpnpUdn(std::string_view pairingSeed)
{
    if (pairingSeed.size() != 64)
        return std::string(kFallbackUdn);
    std::string digits(pairingSeed.substr(0, 32));
    digits[12] = '4';
    digits[16] = "89ab"[static_cast<unsigned char>(digits[16]) & 0x3];
    const std::string_view d = digits;
    return fmt::format("uuid:{}-{}-{}-{}-{}", d.substr(0, 8), d.substr(8, 4), d.substr(12, 4), d.substr(16, 4),
                       d.substr(20, 12));
}

std::string makeFriendlyName(std::string_view receiverName)
{
    if (receiverName.ends_with(kAirPlaySuffix))
        receiverName.remove_suffix(kAirPlaySuffix.size());
    return std::string(receiverName) + " Video";
}

} // namespace receiver_identity
