#include "session/SessionModes.h"

#include "oneshot/OrientationObserver.h"
#include "oneshot/SetupCheck.h"
#include "oneshot/WifiSync.h"
#include "runtime_check/BridgeRuntimeCheck.h"
#include "BridgeErrors.h"
#include "session/TouchSession.h"
#include "coredevice/RemoteXpcHidServices.h"
#include "session/UserspaceCoreDeviceClient.h"
#include "session/UserspaceRemotePairingRoutes.h"
#include "session/UserspaceRemotePairingServices.h"
#include "wireless/PeerResolution.h"
#include "wda/WdaUsbBackend.h"

namespace bridge {

asio::awaitable<PrintedOutcome> SessionModes::resolveAirplayPeer(const BridgeOptions& options, const BridgeLimits& limits)
{
    co_return co_await wireless::runPeerResolution(wireless::systemDiscoveryServices(limits), limits,
                                                   options.resolveAirplayPeer.value_or(""));
}

asio::awaitable<nlohmann::ordered_json> SessionModes::checkSetup(const BridgeOptions& options)
{
    // Named, not a temporary: GCC 12 destroys braced temporaries of a co_await twice.
    const SetupCheckRequest request{options.udid.value_or(""), options.wireless, options.requestTrust,
                                    options.projectionActive};
    co_return co_await check_setup_async(request);
}

asio::awaitable<nlohmann::ordered_json> SessionModes::checkRuntime()
{
    RuntimeCheckOutcome outcome;
    try {
        outcome = check_runtime(runtimeComponents(), functionalChecks());
    } catch (const RuntimeCheckError& error) {
        throw BridgeFailure("RuntimeCheckError", error.what());
    }
    nlohmann::ordered_json result;
    result["runtime"] = "ready";
    result["modules"] = outcome.modules;
    result["functional_checks"] = outcome.functionalChecks;
    co_return result;
}

asio::awaitable<bool> SessionModes::enableWifiSync(const BridgeOptions& options, BridgeChannel& channel)
{
    co_return co_await enable_wifi_sync_async(channel, options.udid);
}

asio::awaitable<void> SessionModes::observeOrientation(const BridgeOptions& options, BridgeChannel& channel)
{
    const std::string udid = options.udid.value_or("");
    co_await observe_orientation(channel, udid, captureMux_);
}

std::unique_ptr<BridgeSession> SessionModes::makeSession(const SessionParameters& parameters, BridgeChannel& channel)
{
    TouchSessionDependencies dependencies;
    dependencies.captureMux = captureMux_;
    dependencies.coreDevice = std::make_shared<UserspaceCoreDeviceClient>();
    dependencies.hid = std::make_shared<RemoteXpcHidSessionClient>();
    dependencies.remotePairing = std::make_shared<UserspaceRemotePairingServices>();
    dependencies.remotePairingRoutes = std::make_shared<UserspaceRemotePairingRoutes>();
    dependencies.developerImage = ddi::systemDeveloperImageEnvironment();
    dependencies.wda = wda::systemWdaEnvironment();
    auto session = std::make_unique<TouchSession>(channel, parameters.rateHz, parameters.udid,
                                                  parameters.transport == Transport::Wireless ? "wireless" : "usb",
                                                  parameters.ddiDir, std::move(dependencies));
    session->setAirplayPeer(parameters.airplayPeer);
    return session;
}

} // namespace bridge
