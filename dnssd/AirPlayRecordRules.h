#pragma once
// What the wireless host's mode changes in the records the AirPlay library registers: which of
// "_airplay._tcp" and "_raop._tcp" is published, on which port, under which name and with which
// TXT values. The host states its mode, identifier and public key in its own environment.
#include "TxtEntries.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dnssd {

inline constexpr std::string_view kAirPlayService = "_airplay._tcp";
inline constexpr std::string_view kRaopService = "_raop._tcp";

struct ModeSettings {
    // "media" and "combined" publish both services; "mirror" (anything else) only AirPlay.
    bool merged = false;
    std::string deviceIdWithColons;
    std::string deviceIdDigits;
    std::optional<std::string> publicKey; // only a valid one
};

bool isMergedMode(const std::optional<std::string>& value);
// The identifier variable's value when it has the form "XX:XX:XX:XX:XX:XX" (hexadecimal, either case).
std::optional<std::string> validDeviceIdVariable(const std::optional<std::string>& value);
// The key variable's value when it is 64 lower-case hexadecimal digits.
std::optional<std::string> validPublicKey(const std::optional<std::string>& value);

// The device identifier, with colons or as its 12 digits: the host's variable when valid, else
// the identifier the host derives from the machine's name.
std::string readDeviceId(bool withColons);
ModeSettings readModeSettings();

struct ModeDecision {
    bool swallowed = false; // registered as far as the caller sees, published never
    std::string name;
    std::uint16_t port = 0; // network byte order, as the caller gave it
};

class ModeRules {
public:
    ModeDecision applyModeRules(std::string_view serviceType, std::string_view name, std::uint16_t port,
                                const ModeSettings& settings);

private:
    // The port of the last swallowed RAOP registration (0 until one came): in the plain mode
    // AirPlay is published on it, so senders reach the one service that is published.
    std::atomic<std::uint16_t> raopPort_{0};
};

void applyAirPlayOverrides(std::string_view serviceType, const ModeSettings& settings, TxtEntries& entries);

} // namespace dnssd
