#pragma once
// What the HID session needs of the CoreDevice services behind one RSD connection: the display
// service with its media receiver and video stream (the stream authorises Universal HID input),
// Universal HID of either kind with its one connected-services request and its PING fence, the
// Indigo button service and the pasteboard. The RemoteXPC clients implement it; tests stand a
// simulated phone in for it.
#include "BridgeErrors.h"
#include "gate/MediaStreamHealth.h"
#include "input/HidServices.h"
#include "pasteboard/PasteboardServices.h"
#include "remote/XpcObject.h"
#include "session/CoreDeviceClient.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bridge {

inline constexpr char DisplayServiceName[] = "com.apple.coredevice.displayservice";
inline constexpr std::int64_t MediaReceiverOption = 1048576;
inline constexpr std::int64_t MediaStreamDisplayId = 1;

// The opened display service.
class DisplayService : public RemoteService {};

// The local end of the video stream: its packets, and the port the phone sends them to.
class MediaReceiverTransport : public MediaReceiver {
public:
    virtual std::uint16_t localPort() const = 0;
    virtual void close() = 0;
};

struct MediaReceiverEndpoint {
    std::shared_ptr<MediaReceiverTransport> transport;
    // The receiver's address, on the tunnel's side of the host.
    std::string address;
};

struct MediaStreamRequest {
    std::string receiverAddress;
    std::uint16_t receiverPort = 0;
    // The phone's RSD address.
    std::string senderAddress;
    std::int64_t displayId = MediaStreamDisplayId;
};

class HidSessionServices {
public:
    virtual ~HidSessionServices() = default;

    virtual asio::awaitable<std::shared_ptr<DisplayService>> openDisplay() = 0;
    virtual asio::awaitable<MediaReceiverEndpoint> openMediaReceiver(DisplayService& display,
                                                                      std::vector<std::int64_t> options) = 0;
    // The phone's answer; a refusal fails with the phone's error in its text.
    virtual asio::awaitable<remote::XpcObject> startStream(DisplayService& display, MediaStreamRequest request) = 0;
    virtual asio::awaitable<void> stopStream(DisplayService& display, std::string clientSessionId) = 0;

    // The name each Universal HID kind has in RSD's service list.
    virtual std::string universalHidServiceName(bool legacy) const = 0;
    // An opened connection of the legacy kind or of the client's own.
    virtual asio::awaitable<std::shared_ptr<UniversalHidService>> openUniversalHid(bool legacy) = 0;
    virtual bool isLegacy(const UniversalHidService& hid) const = 0;
    // The one connected-services request of `hid`'s connection.
    virtual asio::awaitable<remote::XpcObject> connectedServices(UniversalHidService& hid) = 0;
    // One PING round trip on `hid`'s HTTP/2 connection, under its request lock: every earlier
    // write has been taken by the phone when it returns.
    virtual asio::awaitable<void> ping(UniversalHidService& hid) = 0;

    virtual std::shared_ptr<IndigoHidService> makeIndigo() = 0;
    // None when the phone offers no pasteboard service.
    virtual PasteboardRsd* pasteboard() = 0;
};

// A CoreDevice feature request the phone answered with an error; the whole answer is kept, so the
// error's detail is read from its structure.
class CoreDeviceFeatureError : public BridgeFailure {
public:
    CoreDeviceFeatureError(const std::string& message, remote::XpcObject reply)
        : BridgeFailure("CoreDeviceError", message), reply_(std::move(reply))
    {
    }
    const remote::XpcObject& reply() const { return reply_; }

private:
    remote::XpcObject reply_;
};

// Makes the services of one RSD connection.
class HidSessionClient {
public:
    virtual ~HidSessionClient() = default;
    virtual std::shared_ptr<HidSessionServices> servicesFor(RsdConnection& rsd, const RsdPeer& peer,
                                                            const std::string& rsdAddress) = 0;
};

} // namespace bridge
