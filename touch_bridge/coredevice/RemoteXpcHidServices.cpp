#include "coredevice/RemoteXpcHidServices.h"

#include "BridgeErrors.h"
#include "coredevice/DisplayServiceClient.h"
#include "coredevice/IndigoHidClient.h"
#include "coredevice/PasteboardClient.h"
#include "coredevice/UniversalHidClient.h"
#include "gate/GateDecisions.h"
#include "gate/LegacyUniversalHid.h"
#include "netstack/DatagramReceiver.h"
#include "netstack/TunnelInterface.h"
#include "remote/RsdConnection.h"
#include "session/UserspaceCoreDeviceClient.h"

#include <asio/this_coro.hpp>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

class RemoteXpcHidServices final : public HidSessionServices {
public:
    RemoteXpcHidServices(UserspaceRsdConnection& rsd, std::string udid, HidGateLimits limits)
        : rsd_(rsd), udid_(std::move(udid)), limits_(limits), pasteboard_(rsd.directory())
    {
    }

    asio::awaitable<std::shared_ptr<DisplayService>> openDisplay() override
    {
        const std::string service = DisplayServiceName;
        auto connection = co_await connect(service);
        co_return std::make_shared<DisplayServiceClient>(std::move(connection), udid_);
    }

    asio::awaitable<MediaReceiverEndpoint> openMediaReceiver(DisplayService&, std::vector<std::int64_t>) override
    {
        // The option list asks the phone for its media receiver; on this side it is a datagram port.
        netstack::TunnelInterface& interface = rsd_.tunnelInterface();
        auto receiver = netstack::DatagramReceiver::open(co_await asio::this_coro::executor,
                                                         interface.lwipInterface(), interface.localAddress());
        co_return MediaReceiverEndpoint{std::make_shared<DatagramMediaReceiver>(std::move(receiver)),
                                        interface.localAddress()};
    }

    asio::awaitable<remote::XpcObject> startStream(DisplayService& display, MediaStreamRequest request) override
    {
        remote::XpcObject answer = co_await static_cast<DisplayServiceClient&>(display).startStream(request);
        co_return answer;
    }

    asio::awaitable<void> stopStream(DisplayService& display, std::string clientSessionId) override
    {
        co_await static_cast<DisplayServiceClient&>(display).stopStream(std::move(clientSessionId));
    }

    std::string universalHidServiceName(bool legacy) const override
    {
        return legacy ? LegacyUniversalHidServiceName : UniversalHidServiceName;
    }

    asio::awaitable<std::shared_ptr<UniversalHidService>> openUniversalHid(bool legacy) override
    {
        const std::string service = universalHidServiceName(legacy);
        auto connection = co_await connect(service);
        if (legacy)
            co_return std::make_shared<LegacyUniversalHidService>(std::move(connection), limits_);
        co_return std::make_shared<UniversalHidClient>(std::move(connection), UniversalHidServiceName,
                                                       UniversalHidFeature, limits_);
    }

    bool isLegacy(const UniversalHidService& hid) const override
    {
        return dynamic_cast<const LegacyUniversalHidService*>(&hid) != nullptr;
    }

    asio::awaitable<remote::XpcObject> connectedServices(UniversalHidService& hid) override
    {
        return static_cast<UniversalHidClient&>(hid).connectedServices();
    }

    asio::awaitable<void> ping(UniversalHidService& hid) override { return static_cast<UniversalHidClient&>(hid).ping(); }

    std::shared_ptr<IndigoHidService> makeIndigo() override
    {
        return std::make_shared<IndigoHidClient>(rsd_.directory(), udid_);
    }

    PasteboardRsd* pasteboard() override
    {
        return rsd_.directory().handshake().portOf(PasteboardServiceName) ? &pasteboard_ : nullptr;
    }

private:
    // A service RSD does not list is the phone's "no such service", which the HID start and the
    // gate's fallback rules read.
    asio::awaitable<std::unique_ptr<remote::RemoteXpcConnection>> connect(const std::string& name)
    {
        if (!rsd_.directory().handshake().portOf(name))
            throw DeviceFailure(DeviceFailureKind::InvalidService, "no such service " + name);
        co_return co_await rsd_.directory().connectRemoteXpc(name);
    }

    UserspaceRsdConnection& rsd_;
    std::string udid_;
    HidGateLimits limits_;
    RsdPasteboard pasteboard_;
};

} // namespace

std::shared_ptr<HidSessionServices> RemoteXpcHidSessionClient::servicesFor(RsdConnection& rsd, const RsdPeer& peer,
                                                                           const std::string&)
{
    auto* directory = dynamic_cast<UserspaceRsdConnection*>(&rsd);
    if (directory == nullptr)
        throw BridgeFailure("ModeUnavailableError", "this service directory offers no CoreDevice service clients");
    return std::make_shared<RemoteXpcHidServices>(*directory, peer.udid, limits_);
}

} // namespace bridge
