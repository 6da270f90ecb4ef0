#pragma once
// Where each usbmux port of the device listing is reached. Port 27015 names the system's mobile
// device service; on Linux that is usbmuxd's socket, /var/run/usbmuxd, unless
// USBMUXD_SOCKET_ADDRESS ("UNIX:/path" or "host:port", as libusbmuxd reads it) points elsewhere.
// Every other port, among them the capture relay's 37015, is TCP on 127.0.0.1.
#include "platform/socket.h"

#include <cstdint>
#include <string_view>

namespace transport {

inline constexpr std::uint16_t StandardUsbmuxPort = 27015;
inline constexpr std::uint16_t CaptureUsbmuxPort = 37015;
inline constexpr std::string_view DefaultUsbmuxdSocketPath = "/var/run/usbmuxd";
inline constexpr std::string_view UsbmuxdSocketAddressVariable = "USBMUXD_SOCKET_ADDRESS";

// The endpoint an address text names; Kind::Invalid when it names none.
platform::socket::Endpoint parseUsbmuxdSocketAddress(std::string_view address);
platform::socket::Endpoint usbmuxEndpoint(std::uint16_t port);
// The probe that precedes every usbmux listing: true when the port's endpoint takes a connection
// within the time-out; never throws.
bool probeUsbmuxPort(std::uint16_t port, std::int32_t timeoutMs) noexcept;

} // namespace transport
