#include "session/SessionModes.h"

#include "session/TouchSession.h"

namespace bridge {

std::unique_ptr<BridgeSession> SessionModes::makeSession(const SessionParameters& parameters, BridgeChannel& channel)
{
    TouchSessionDependencies dependencies;
    dependencies.captureMux = captureMux_;
    auto session = std::make_unique<TouchSession>(channel, parameters.rateHz, parameters.udid,
                                                  parameters.transport == Transport::Wireless ? "wireless" : "usb",
                                                  parameters.ddiDir, std::move(dependencies));
    session->setAirplayPeer(parameters.airplayPeer);
    return session;
}

} // namespace bridge
