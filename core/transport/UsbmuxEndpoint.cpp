/*
 * Turns a usbmux port number into the place to connect to. The standard port is looked up through
 * an environment variable with a Unix socket path as fallback, and other ports go straight to
 * loopback TCP. Address text is parsed strictly, and text that does not parse gives a
 * default-constructed endpoint instead of an exception.
 */
#include "transport/UsbmuxEndpoint.h"

#include "platform/environment.h"
#include "transport/SocketClient.h"

#include <charconv>
#include <string>

namespace transport {
namespace {

// Accepts digits only, for the whole text: "80x", "+80" and " 80" all fail, as does a number too
// large for 32 bits. On failure `value` may already hold a parsed number, so use it only after
// true.
bool parseNumber(std::string_view text, std::uint32_t limit, std::uint32_t& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= limit;
}

bool parseIpv4(std::string_view text, std::uint32_t& address)
{
    if (text == "localhost") {
        address = 0x7F000001u;
        return true;
    }
    address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        const bool last = part == 3;
        // The first three parts must be followed by a dot and the fourth must not. This rejects
        // "10.1" at its second part and "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos))
            return false;
        std::uint32_t octet = 0;
        if (!parseNumber(text.substr(0, dot), 255, octet))
            return false;
        address = address << 8 | octet;
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    return true;
}

} // namespace

platform::socket::Endpoint parseUsbmuxdSocketAddress(std::string_view address)
{
    using platform::socket::Endpoint;
    constexpr std::string_view unixPrefix = "UNIX:";
    if (address.starts_with(unixPrefix)) {
        const std::string_view path = address.substr(unixPrefix.size());
        return path.empty() ? Endpoint() : Endpoint::unixPath(std::string(path));
    }
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos)
        return Endpoint();
    std::uint32_t ipv4 = 0;
    std::uint32_t port = 0;
    if (!parseIpv4(address.substr(0, colon), ipv4) || !parseNumber(address.substr(colon + 1), 65535, port)
        || port == 0)
        return Endpoint();
    Endpoint endpoint = Endpoint::loopback(static_cast<std::uint16_t>(port));
    endpoint.ipv4Address = ipv4;
    return endpoint;
}

platform::socket::Endpoint usbmuxEndpoint(std::uint16_t port)
{
    if (port != StandardUsbmuxPort)
        return platform::socket::Endpoint::loopback(port);
    // An empty variable counts as unset. A set but malformed one yields the invalid endpoint and
    // does not fall back to the default path.
    if (const auto address = platform::env::get(UsbmuxdSocketAddressVariable); address && !address->empty())
        return parseUsbmuxdSocketAddress(*address);
    return platform::socket::Endpoint::unixPath(std::string(DefaultUsbmuxdSocketPath));
}

bool probeUsbmuxPort(std::uint16_t port, std::int32_t timeoutMs) noexcept
{
    // Building the endpoint allocates strings and may throw, which would end the program in a
    // noexcept function, so it sits inside the try as well.
    try {
        return probeEndpoint(usbmuxEndpoint(port), timeoutMs);
    } catch (...) {
        return false;
    }
}

} // namespace transport
