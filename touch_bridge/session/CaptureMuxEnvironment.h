#pragma once
// The variable by which a wired capture announces its phone's shared capture mux to the control
// bridge of the same phone: its name for a UDID, and the only values that count.
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

inline constexpr std::string_view kCaptureMuxVariablePrefix = "TAVRIN_CAPTURE_MUX_";

// "TAVRIN_CAPTURE_MUX_" and the UDID without '-' in upper case; throws std::invalid_argument
// "invalid Apple device identity" unless that is non-empty hexadecimal.
std::string capture_mux_environment_key(std::string_view udid);
// The value when it is "127.0.0.1:" and a decimal port from 1 to 65535, else nothing.
std::optional<std::string> capture_mux_address(const std::optional<std::string>& value);
class CaptureMuxTransport;
// Offers the text of TAVRIN_USB_MUX_RESUME to the transport's checkpoint import; a text that
// does not parse or has the wrong types is ignored. True when the transport took it.
bool offer_startup_checkpoint(CaptureMuxTransport& transport, std::string_view text);
// Two UDIDs are one phone when they agree without '-' and regardless of letter case.
bool udid_matches(std::string_view left, std::string_view right);

} // namespace bridge
