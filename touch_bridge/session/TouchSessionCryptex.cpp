// The cryptex developer image of an iOS 27 phone, prepared over a tunnel of its own on the USB
// lockdown: the tunnel proxy, the tunnel, its dial plane and RSD exist only for the preparation
// and are closed, each within its limit, on every way out.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "ddi/CryptexImagePreparation.h"
#include "ddi/PersonalizedImageMounter.h"
#include "session/CaptureMuxEnvironment.h"

// GCC 12 pairs a coroutine frame's sized delete with the wrong allocation (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

asio::awaitable<void> prepareOverRsd(TouchSession& session, RsdConnection& rsd, const std::string& lockdownUdid,
                                     const ddi::DeveloperImageEnvironment& environment)
{
    const RsdPeer peer = co_await rsd.open();
    if (peer.udid.empty() || !udid_matches(peer.udid, lockdownUdid))
        throw BridgePrerequisiteError("device_identity_mismatch", "DDI RSD identity does not match the selected device.");
    const std::unique_ptr<ddi::CryptexRsdConnection> cryptexRsd = environment.cryptex->rsdFor(rsd, peer);
    const ddi::CryptexPreparation preparation{environment.limits, environment.signingServer,
                                              environment.fetchCryptexBundle};
    const ddi::CryptexStatusReporter report = [&session](const std::string& code) -> asio::awaitable<void> {
        co_await session._emit_status(code);
    };
    co_await ddi::prepare_cryptex_ddi(*cryptexRsd, *environment.cryptex, preparation, report);
}

} // namespace

asio::awaitable<void> TouchSession::_prepare_cryptex_ddi(BridgeLockdownClient& lockdown)
{
    const auto& environment = developerImage();
    const std::string lockdownUdid = lockdown.udid();
    if (lockdownUdid.empty() || (udid && !_udid_matches(lockdownUdid)))
        throw BridgePrerequisiteError("device_identity_mismatch", "USB DDI preparation found a different iPhone.");
    if (!coreDevice_ || !environment.cryptex)
        throw BridgePrerequisiteError("developer_image_service_unavailable",
                                      "The cryptex developer image service is not part of this build.");

    std::unique_ptr<TunnelService> proxy;
    std::exception_ptr failure;
    try {
        proxy = co_await coreDevice_->startTunnelProxy(lockdown);
        co_await _bounded_tunnel(*proxy, [this, &lockdownUdid, &environment](TunnelResult& result) -> asio::awaitable<void> {
            if (!result.client || !result.client->supportsUserspaceDial())
                throw BridgePrerequisiteError("userspace_tunnel_unavailable",
                                              "The USB DDI tunnel has no userspace network stack.");
            result.client->setPeer(result.address);
            const std::shared_ptr<DialPlane> plane = coreDevice_->makeDialPlane(*result.client, result.address);
            std::shared_ptr<RsdConnection> rsd;
            std::exception_ptr inner;
            try {
                co_await plane->open();
                rsd = coreDevice_->makeRsd(*plane, result.address, result.rsdPort);
                co_await prepareOverRsd(*this, *rsd, lockdownUdid, environment);
            } catch (...) {
                inner = std::current_exception();
            }
            CleanupScope scope;
            BRIDGE_BEGIN_CLEANUP(scope);
            if (rsd)
                co_await scope.finish(_close_remote_service(*rsd, "cryptex_preparation_rsd"));
            co_await scope.finish(_close_remote_service(*plane, "dial_plane"));
            if (inner)
                std::rethrow_exception(inner);
            scope.leave();
        });
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    if (proxy) {
        try {
            co_await scope.finish(_bounded_remote_exit(*proxy, environment.limits.cryptexClose));
        } catch (const std::exception&) {
        }
    }
    if (failure) {
        if (isCancellation(failure) || !prerequisiteCode(failure).empty())
            std::rethrow_exception(failure);
        if (isTimeoutError(failure))
            throw BridgePrerequisiteError("developer_image_service_timeout", "Opening the Cryptex DDI tunnel timed out.",
                                          failure);
        ddi::throwDeviceFailure(failure);
        throw BridgePrerequisiteError("developer_image_service_unavailable",
                                      "Opening the Cryptex DDI tunnel failed (" + failureTypeName(failure) + ").",
                                      failure);
    }
    scope.leave();
}

} // namespace bridge
