#pragma once
// The usbmux client: the requests and replies the core relies on. Each exchange uses a
// connection of its own to the endpoint that the client's port names (see UsbmuxEndpoint.h).
#include "device/PropertyList.h"
#include "transport/LoopbackSocket.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transport {

inline constexpr std::int32_t UsbmuxExchangeTimeoutMs = 750;
inline constexpr std::int32_t TunnelTimeoutMs = 1500;

class UsbmuxClient {
public:
    explicit UsbmuxClient(std::uint16_t port) : port_(port) {}

    std::uint16_t port() const { return port_; }
    // The tag for the next request; each call advances it by one.
    std::uint32_t takeTag() { return tag_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::uint16_t port_;
    std::atomic<std::uint32_t> tag_{1};
};

struct UsbmuxDevice {
    std::uint32_t deviceId = 0;
    std::string serialNumber;
    std::string connectionType;
    std::uint32_t productId = 0;
    std::uint32_t locationId = 0;
};

struct UsbmuxReply {
    LoopbackSocket socket;
    plist::Value reply;
};

plist::Value usbmuxRequest(std::string_view messageType);
UsbmuxReply usbmuxExchange(UsbmuxClient& client, const plist::Value& request);
plist::Value usbmuxQuery(UsbmuxClient& client, const plist::Value& request);

std::vector<UsbmuxDevice> usbmuxListDevices(UsbmuxClient& client);
bool findUsbmuxUsbDevice(const std::vector<UsbmuxDevice>& devices, std::string_view serial);
// The open tunnel to the phone's TCP port; it belongs to the caller.
LoopbackSocket usbmuxConnect(UsbmuxClient& client, std::uint32_t deviceId, std::uint16_t devicePort);
bool usbmuxHasPairRecord(UsbmuxClient& client, std::string_view udid);

// How the replies are read, apart from the socket work.
std::vector<UsbmuxDevice> usbmuxDevicesFromReply(const plist::Value& reply);
bool usbmuxTunnelAccepted(const plist::Value& reply);
bool usbmuxPairRecordPresent(const plist::Value& reply);
// Checks and reads one whole reply frame, header included.
plist::Value parseUsbmuxReplyFrame(std::string_view frame);

} // namespace transport
