// The HID session's start: the media-gated road first, and when the phone refused or lacks the
// stream, the direct road on a verified Universal HID service (tried in turn over both kinds,
// retried while the service is still registering), then ready and the input loop.
#include "session/HidSession.h"

#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "gate/GateDecisions.h"
#include "gate/HidFailureRules.h"
#include "gate/MediaAuthErrorDetail.h"
#include "protocol/BridgeText.h"
#include "session/TouchSession.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr int kHidStartTries = 3;

const remote::XpcObject* featureReply(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CoreDeviceFeatureError& error) {
        return &error.reply();
    } catch (...) {
        return nullptr;
    }
}

// The failure's code, or its type name.
std::string failureReason(const std::exception_ptr& failure)
{
    const std::string code = prerequisiteCode(failure);
    return code.empty() ? failureTypeName(failure) : code;
}

} // namespace

asio::awaitable<void> HidSession::run()
{
    bool established = false;
    std::exception_ptr failure;
    try {
        co_await touch_session([this, &established](std::shared_ptr<UniversalHidService> service,
                                                    std::shared_ptr<MediaStreamHealth> health) {
            return servedMediaSession(std::move(service), std::move(health), established);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (established)
        std::rethrow_exception(failure);
    co_await gateFailedBeforeEstablished(failure);
}

asio::awaitable<void> HidSession::servedMediaSession(std::shared_ptr<UniversalHidService> service,
                                                     std::shared_ptr<MediaStreamHealth> health, bool& established)
{
    session_.hid = service;
    session_._owns_hid = false;
    session_._media_health = std::move(health);
    std::exception_ptr failure;
    try {
        co_await refresh_._verify_touch_surface(*service);
        co_await status("hid_service_selected", service->name());
        session_.auth_mode = "mediastream";
        session_.gate_open = true;
        co_await _emit_ready();
        established = true;
        co_await loop_._run_serve();
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(input_._release_hid_state());
    co_await scope.finish(closeOwnedHid("media_session_hid"));
    session_.hid.reset();
    session_._owns_hid = false;
    session_._media_health.reset();
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

asio::awaitable<void> HidSession::gateFailedBeforeEstablished(std::exception_ptr failure)
{
    session_.hid.reset();
    session_.gate_open = false;
    session_.auth_mode.reset();
    if (isCancellation(failure) || isMediaAuthenticationFailure(failure) || transportDead())
        std::rethrow_exception(failure);
    if (_can_fallback_to_direct_hid(failure)) {
        co_await _enable_direct_hid_fallback(failure);
        co_await readyAndServe();
        co_return;
    }
    if (!_is_optional_session_failure(failure))
        std::rethrow_exception(failure);
    co_await warn("gate_unavailable",
                  "touch authentication gate unavailable; continuing HID: " + cutCodePoints(failureText(failure), 180));
    co_await _initialize_touch_with_retry(true);
    co_await readyAndServe();
}

asio::awaitable<void> HidSession::readyAndServe()
{
    co_await _emit_ready();
    co_await loop_._run_serve();
}

asio::awaitable<void> HidSession::_enable_direct_hid_fallback(std::exception_ptr failure)
{
    co_await emit(directHidFallbackWarning(failure, _media_auth_error_detail(failureText(failure), featureReply(failure))));
    co_await _initialize_touch_with_retry(false);
    session_.auth_mode = "direct";
    session_.gate_open = true;
}

asio::awaitable<void> HidSession::_initialize_touch_with_retry(bool open_media_gate)
{
    bool gateTried = false;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await _init_touch();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            break;
        if (isCancellation(failure) || transportDead())
            std::rethrow_exception(failure);
        const bool candidate = _is_hid_candidate_failure(failure);
        std::vector<std::string> advertised;
        if (session_.rsd_peer)
            for (const auto& [name, port] : session_.rsd_peer->services)
                advertised.push_back(name);
        const auto isAdvertised = [&](const std::string& name) {
            return std::find(advertised.begin(), advertised.end(), name) != advertised.end();
        };
        // RSD's list is its handshake's snapshot: a service it lacks will not come.
        const bool neverComes = _is_hid_service_unavailable(failure) &&
                                !isAdvertised(services().universalHidServiceName(false)) &&
                                !isAdvertised(services().universalHidServiceName(true));
        if (!candidate || attempt == kHidStartTries || neverComes) {
            const std::vector<std::string> hidServices = _advertised_hid_services(advertised);
            std::optional<std::string> product;
            std::optional<std::string> version;
            if (session_.rsd_peer && !session_.rsd_peer->productType.empty())
                product = session_.rsd_peer->productType;
            if (session_.rsd_peer && !session_.rsd_peer->productVersion.empty())
                version = session_.rsd_peer->productVersion;
            co_await warn("hid_service_inventory", hidServiceInventoryText(hidServices, product, version));
            if (candidate)
                std::rethrow_exception(noUsableHidService(hidServices, failure));
            std::rethrow_exception(failure);
        }
        if (open_media_gate && !gateTried) {
            gateTried = true;
            co_await _open_gate();
        }
        co_await status("waiting_for_hid_service",
                        "Universal HID service is still registering; retry " + std::to_string(attempt) + "/2");
        co_await pause(limits_.gate.hidRetryPause);
    }
    if (open_media_gate && !gateTried)
        co_await _open_gate();
    if (session_.hid && !session_.gate_open) {
        session_.auth_mode = "direct";
        session_.gate_open = true;
        co_await warn("direct_hid_fallback", "Media-stream authentication unavailable; continuing with verified Universal HID.");
    }
}

asio::awaitable<void> HidSession::_init_touch()
{
    co_await session_._emit_status("initializing_touch");
    std::vector<bool> order{false, true};
    if (session_.rsd_peer) {
        const auto& advertised = session_.rsd_peer->services;
        if (advertised.count(services().universalHidServiceName(false)) == 0 &&
            advertised.count(LegacyUniversalHidServiceName) != 0)
            order = {true, false};
    }
    std::exception_ptr last;
    for (const bool legacy : order) {
        const std::string name = services().universalHidServiceName(legacy);
        const std::optional<std::uint64_t> keyboard = session_.keyboard_service_id;
        session_.keyboard_service_id.reset();
        std::shared_ptr<UniversalHidService> candidate;
        std::string step = "open";
        std::exception_ptr failure;
        try {
            candidate = co_await with_timeout(services().openUniversalHid(legacy), limits_.gate.serviceOpen);
            step = "list_surfaces";
            co_await refresh_._verify_touch_surface(*candidate);
            step = "ping";
            co_await _ping_hid(candidate);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            session_.hid = candidate;
            session_._owns_hid = true;
            co_await status("hid_service_selected", candidate->name());
            co_return;
        }
        // Cancelled or not, what was cleared comes back and the candidate is closed.
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none)
            co_await asio::this_coro::reset_cancellation_state();
        session_.keyboard_service_id = keyboard;
        if (candidate)
            co_await closeRemoteService(candidate, "rejected_hid_source");
        if (isCancellation(failure) || transportDead() || !_is_hid_candidate_failure(failure))
            std::rethrow_exception(failure);
        last = failure;
        nlohmann::ordered_json warning;
        warning["event"] = "warning";
        warning["code"] = "hid_source_rejected";
        warning["message"] = "service=" + name + " step=" + step + " reason=" + failureReason(failure);
        warning["error_type"] = failureTypeName(failure);
        co_await emit(warning);
    }
    if (last)
        std::rethrow_exception(last);
    throw BridgeFailure("RuntimeError", "No compatible Universal HID service was available");
}

} // namespace bridge
