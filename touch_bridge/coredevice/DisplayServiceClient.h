#pragma once
// The CoreDevice display service and its video stream: the stream is started toward a receiver
// on the userspace stack (a UDP port at the tunnel's host address) and stopped by the client
// session id the phone's answer names. Both are CoreDevice feature invocations on the service's
// RemoteXPC connection; a refusal keeps the phone's whole reply (CoreDeviceFeatureError).
#include "coredevice/CoreDeviceFeature.h"
#include "netstack/DatagramReceiver.h"
#include "session/HidSessionServices.h"

#include <memory>

namespace bridge {

inline constexpr char StartMediaStreamFeature[] = "com.apple.coredevice.feature.startmediastream";
inline constexpr char StopMediaStreamFeature[] = "com.apple.coredevice.feature.stopmediastream";

class DisplayServiceClient final : public DisplayService {
public:
    DisplayServiceClient(std::unique_ptr<remote::RemoteXpcConnection> connection, std::string deviceIdentifier);

    std::string name() const override;
    asio::awaitable<void> close() override;
    void abort() override;

    // {"receiverAddress", "receiverPort", "senderAddress", "displayID"}; the phone's answer.
    asio::awaitable<remote::XpcObject> startStream(const MediaStreamRequest& request);
    // {"clientSessionID": <id>}.
    asio::awaitable<void> stopStream(std::string clientSessionId);

private:
    std::unique_ptr<remote::RemoteXpcConnection> connection_;
    CoreDeviceFeatureCaller caller_;
};

// The media receiver: the stream's datagrams, read one at a time.
class DatagramMediaReceiver final : public MediaReceiverTransport {
public:
    explicit DatagramMediaReceiver(std::shared_ptr<netstack::DatagramReceiver> receiver)
        : receiver_(std::move(receiver))
    {
    }
    asio::awaitable<std::vector<std::uint8_t>> readPacket() override { return receiver_->read(); }
    std::uint16_t localPort() const override { return receiver_->port(); }
    void close() override { receiver_->close(); }

private:
    std::shared_ptr<netstack::DatagramReceiver> receiver_;
};

} // namespace bridge
