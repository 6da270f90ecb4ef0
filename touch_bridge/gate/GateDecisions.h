#pragma once
// The media gate's decisions and texts that need nothing of a live session: how a failed gate
// step goes on, the direct fallback's warning, the HID inventory warning, the failure when no
// usable Universal HID was found, and the ready event.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

inline constexpr char LegacyUniversalHidServiceName[] = "com.apple.coredevice.hid.universalhid";
inline constexpr char LegacyUniversalHidFeature[] = "com.apple.coredevice.feature.remote.universalhid";
// The client's own kind, which the media-gated scope always uses.
inline constexpr char UniversalHidServiceName[] = "com.apple.coredevice.hid.universalhidservice";
inline constexpr char UniversalHidFeature[] = "com.apple.coredevice.feature.remote.universalhidservice";

// What a failed stream start (after the display opened) leads to, with an HID service open or not.
enum class GateFailure {
    PassOn,         // cancellation, media-authentication failure
    StartTimedOut,  // warning "gate_timeout"
    UnsupportedIos, // "remote_control_unsupported_ios": 9021 with no HID service to fall back on
    Failed,         // warning "gate_failed"
};
GateFailure classifyGateFailure(const std::exception_ptr& failure, bool hidOpen);

// {"event":"warning","code":"direct_hid_fallback","error_type":...,"message":"media_auth_unsupported=..."}
nlohmann::ordered_json directHidFallbackWarning(const std::exception_ptr& failure, const std::string& detail);

// Every advertised service name that contains "hid" in any letter case, sorted.
std::vector<std::string> _advertised_hid_services(const std::vector<std::string>& advertised);
// "product=<type>; ios=<version>; services=['a', 'b']".
std::string hidServiceInventoryText(const std::vector<std::string>& hidServices, const std::optional<std::string>& product,
                                    const std::optional<std::string>& version);
// "touch_surface_unavailable": RSD advertised no usable Universal HID service.
std::exception_ptr noUsableHidService(const std::vector<std::string>& hidServices, std::exception_ptr cause);

struct ReadyFields {
    std::int64_t rateHz = 120;
    std::optional<std::string> udid;
    std::string authMode;
    bool usb = true;
    std::int64_t generation = 0;
};
nlohmann::ordered_json readyEvent(const ReadyFields& fields);

} // namespace bridge
