#pragma once
// The bridge's per-phone control session. This file declares the whole session record; the
// road from the process to an open lockdown (the capture mux, lockdown over usbmux and its
// retry) is built here, and the stretch after it is the `_connect_with_ddi_recovery` seam.
#include "BridgeSession.h"
#include "async/AsyncEvent.h"
#include "async/AsyncLock.h"
#include "channel/BridgeChannel.h"
#include "ddi/DeveloperImageEnvironment.h"
#include "session/BridgeLockdownClient.h"
#include "session/CaptureMuxLayer.h"
#include "session/CoreDeviceClient.h"
#include "session/FaultInjection.h"
#include "session/HidSessionLimits.h"
#include "session/HidSessionServices.h"
#include "session/RemotePairingRoutes.h"
#include "session/RemotePairingServices.h"
#include "session/TouchSessionLimits.h"

#include "platform/clock.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace bridge {

class HidSession;
class TaskGroup;
namespace wda {
struct WdaEnvironment;
}

inline constexpr char kUsbMuxResumeVariable[] = "TAVRIN_USB_MUX_RESUME";

struct TouchSessionDependencies {
    // The userspace usbmux layer; none in a build without it.
    std::shared_ptr<CaptureMuxLayer> captureMux;
    // The CoreDevice road's tunnels, dial plane and RSD; none in a build without them.
    std::shared_ptr<CoreDeviceClient> coreDevice;
    // RemotePairing over the USB lockdown; none in a build without it.
    std::shared_ptr<RemotePairingServices> remotePairing;
    // The phone's RemotePairing routes on the network; none in a build without them.
    std::shared_ptr<RemotePairingRoutes> remotePairingRoutes;
    // The CoreDevice services behind RSD that the HID session uses; none in a build without them.
    std::shared_ptr<HidSessionClient> hid;
    TouchSessionLimits limits;
    HidSessionLimits hidLimits;
    platform::Clock* clock = &platform::systemClock();
    // The developer image's limits, signing server, fetch and rejection records; none in a build
    // without the preparation.
    std::shared_ptr<ddi::DeveloperImageEnvironment> developerImage;
    // The WebDriverAgent backend's limits, runner settings and XCTest start; none in a build
    // without the backend.
    std::shared_ptr<wda::WdaEnvironment> wda;
};

using DdiCandidate = ddi::DdiCandidate;

class TouchSession : public BridgeSession {
public:
    // Reads TAVRIN_USB_MUX_RESUME and removes it from the process environment.
    TouchSession(BridgeChannel& ipc, std::int64_t rate_hz, std::optional<std::string> udid = std::nullopt,
                 std::string transport = "usb", std::optional<std::string> ddi_dir = std::nullopt,
                 TouchSessionDependencies dependencies = {});
    ~TouchSession() override;

    void setAirplayPeer(const std::optional<std::string>& peer) override { airplay_peer = peer; }
    asio::awaitable<void> connect() override;
    asio::awaitable<void> cleanup() override;
    std::optional<nlohmann::ordered_json> exitCheckpoint() override;

    asio::awaitable<std::unique_ptr<BridgeLockdownClient>> _create_lockdown_with_retry(const std::string& connection_type);
    asio::awaitable<void> _start_capture_mux(int attempts = 3);
    asio::awaitable<void> _close_capture_mux();
    asio::awaitable<void> _emit_status(const std::string& code, nlohmann::ordered_json extra = nlohmann::ordered_json::object());
    asio::awaitable<void> _trace(const std::string& step, nlohmann::ordered_json fields = nlohmann::ordered_json::object());
    std::string transport_mode_name() const;
    // An outage begins (or goes on): the transport is marked failed and readiness withdrawn.
    asio::awaitable<void> _mark_recovering(std::exception_ptr failure);
    // One step of a recovery, as a diagnostic and a status.
    asio::awaitable<void> _recovery_event(const std::string& code, std::exception_ptr failure = nullptr);
    // Runs `operation` until it ends; when neither its end nor the ready event comes within the
    // readiness limit it is cancelled and the start fails with "control_service_start_timeout".
    asio::awaitable<void> _run_until_ready(std::function<asio::awaitable<void>()> operation);
    bool _udid_matches(const std::string& other) const;

    // Why the watched transport died: the own capture mux's failure, else the first ended reader
    // task of the tunnel client (the given one, else the watched one); none while both live.
    std::optional<std::string> _transport_failure_reason(TunnelClient* client = nullptr) const;
    // The transport monitor: returns the reason once there is one.
    asio::awaitable<std::string> _wait_transport_failure(TunnelClient& client);
    // A lockdown for a rebuild, over the same capture mux (resumed when its transport had died).
    asio::awaitable<std::unique_ptr<BridgeLockdownClient>> _reconnect_lockdown();
    // Closes within `limit`; when that did not finish, drops the transport under it.
    asio::awaitable<void> _bounded_remote_exit(RemoteClosable& service, TouchSessionLimits::Duration limit);
    // A bounded close whose failure is the warning "cleanup_stage_failed"; a cancellation passes on.
    asio::awaitable<void> _close_remote_service(RemoteClosable& service, const std::string& stage);
    // Closes what the session holds past the tunnel: RSD, the dial plane and, unless kept for a
    // rebuilt tunnel, the capture mux. Every step runs, also when cancelled; idempotent.
    asio::awaitable<void> _cleanup(bool preserve_capture_mux = false);

    // ---- The session record; each stretch of the session fills its own fields. ----
    BridgeChannel& ipc;
    std::int64_t rate_hz;
    std::optional<std::string> udid;
    std::string transport_mode;
    std::optional<std::string> airplay_peer;
    std::optional<std::string> ddi_dir;

    // The capture mux.
    std::unique_ptr<CaptureMuxTransport> _mux_checkpoint;
    std::optional<std::string> _startup_mux_checkpoint;
    std::unique_ptr<CaptureMuxTransport> _usb_mux_transport;
    std::unique_ptr<CaptureMuxServer> _usb_mux_server;
    bool _usb_mux_borrowed = false;
    std::optional<std::string> _usb_mux_previous_env;
    std::unique_ptr<CaptureMuxTransport> _usb_mux_resume;

    // Tunnels and RemotePairing.
    std::shared_ptr<RsdConnection> rsd;
    // The phone's side of the tunnel that RSD was reached on.
    std::string rsd_address;
    // What RSD's handshake gave: the phone's identity and the services the HID session opens.
    std::optional<RsdPeer> rsd_peer;
    std::shared_ptr<DialPlane> dial_plane;
    std::shared_ptr<TunnelClient> _active_tunnel_client;
    bool _remote_pairing_provision_attempted = false;

    // HID services and the media authentication gate.
    std::shared_ptr<UniversalHidService> hid;
    bool _owns_hid = false;
    std::shared_ptr<void> indigo;
    std::optional<std::uint64_t> keyboard_service_id;
    std::shared_ptr<DisplayService> display;
    std::shared_ptr<MediaReceiverTransport> transport;
    std::optional<remote::XpcObject> stream_answer;
    std::shared_ptr<TaskGroup> drain_task;
    std::shared_ptr<MediaStreamHealth> _media_health;
    std::optional<std::string> auth_mode;
    bool gate_open = false;

    // Held input.
    std::set<int> _held_buttons;
    std::set<int> _active_touch_ids;
    std::set<int> _touch_keepalive_contacts;
    std::optional<platform::Clock::MonotonicTime> _touch_report_sent_at;
    std::set<int> _held_keyboard_usages;

    // Developer image.
    bool _ddi_was_mounted = false;
    bool _ddi_uses_cryptex = false;
    bool _ddi_personalized_fallback = false;
    bool _wireless_ddi_prepared = false;
    bool _ddi_refresh_attempted = false;
    std::optional<platform::Clock::MonotonicTime> _ddi_deadline;
    std::optional<std::string> _ddi_rejection_scope;

    // Locks of the input and HID paths.
    AsyncLock _keyboard_lock;
    AsyncLock _hid_operation_lock;
    AsyncLock _hid_lifecycle_lock;
    AsyncLock _hid_recovery_lock;
    AsyncLock _paste_sequence_lock;

    // Readiness, generations and recovery.
    AsyncEvent _session_ready;
    std::uint64_t _generation = 0;
    bool _input_verified = false;
    bool _recovering = false;
    int _recovery_attempt = 0;
    std::optional<platform::Clock::MonotonicTime> _recovery_started;
    bool _hid_transport_failed = false;
    std::shared_ptr<void> _serve_task;
    int _diagnostic_disconnect_count = 0;

protected:
    // From an open lockdown to a served session: `_connect_with_lockdown`, tried again while the
    // developer image has not published the HID service yet.
    virtual asio::awaitable<void> _connect_with_ddi_recovery(BridgeLockdownClient& lockdown);
    // Identity, the checks and preparations on the lockdown, then the tunnel supervisor loop.
    virtual asio::awaitable<void> _connect_with_lockdown(BridgeLockdownClient& lockdown);
    // True when the RemotePairing record is in place; never fails.
    asio::awaitable<bool> _provision_remote_pairing(BridgeLockdownClient& lockdown);
    // One tunnel over the CoreDevice proxy, under the readiness limit; on wireless a tunnel that
    // failed before readiness falls back to RemotePairing.
    asio::awaitable<void> _run_tunnel_attempt(BridgeLockdownClient& lockdown);
    // A tunnel over `service` around `body`, closed within its limits however the scope is left.
    asio::awaitable<void> _bounded_tunnel(TunnelService& service,
                                          std::function<asio::awaitable<void>(TunnelResult&)> body);
    // The session over the tunnel, raced against the transport monitor.
    asio::awaitable<void> _run_observed_tunnel(TunnelResult& result);
    // RSD over the tunnel, then the HID session to its end.
    asio::awaitable<void> _connect_with_tunnel_result(TunnelResult& result, bool preserve_capture_mux = false);

    // The developer environment (TouchSessionDeveloperImage.cpp); without the session's
    // developer-image dependencies each fails with ModeUnavailableError.
    virtual asio::awaitable<void> _prepare_ddi_for_remote_pairing();
    virtual asio::awaitable<void> _refresh_personalized_ddi(BridgeLockdownClient& lockdown);
    virtual asio::awaitable<void> _connect_via_remote_pairing();
    virtual asio::awaitable<void> _preflight_developer_environment(BridgeLockdownClient& lockdown);
    asio::awaitable<void> _preflight_developer_environment(BridgeLockdownClient& lockdown, bool usb_preparation);
    asio::awaitable<void> _prepare_developer_environment(BridgeLockdownClient& lockdown, bool usb_preparation = false);
    asio::awaitable<void> _reveal_developer_mode(BridgeLockdownClient& lockdown);
    // The cryptex image of an iOS 27 phone.
    virtual asio::awaitable<void> _prepare_cryptex_ddi(BridgeLockdownClient& lockdown);
    static asio::awaitable<bool> _is_personalized_ddi_mounted(BridgeLockdownClient& lockdown,
                                                              const ddi::DeveloperImageEnvironment& environment);
    static asio::awaitable<bool> _query_personalized_ddi_inventory(BridgeLockdownClient& lockdown,
                                                                   const ddi::DeveloperImageEnvironment& environment);
    std::vector<DdiCandidate> _local_ddi_candidates() const;
    // No default for the blobs: GCC 12 destroys a braced default argument of a co_await twice.
    asio::awaitable<DdiCandidate> _resolve_personalized_ddi_bundle(bool allow_local, bool force,
                                                                   std::vector<std::string> rejected_blobs);
    asio::awaitable<void> _mount_personalized_ddi(BridgeLockdownClient& lockdown, std::optional<DdiCandidate> prepared);
    asio::awaitable<void> _mount_ddi_candidate(BridgeLockdownClient& lockdown, const DdiCandidate& candidate);
    const ddi::DeveloperImageEnvironment& developerImage() const;
    // The WebDriverAgent backend, run to its end.
    virtual asio::awaitable<void> _run_wda_backend(BridgeLockdownClient& lockdown);
    // The HID session over RSD: through readiness to the end of the input loop.
    virtual asio::awaitable<void> _run_hid_session();
    // Closes the session's HID service, the caller holding the HID lifecycle lock; this build's
    // session opens none.
    virtual asio::awaitable<void> _close_hid_service(const std::string& stage);

private:
    asio::awaitable<std::unique_ptr<BridgeLockdownClient>> openInitialLockdown(const std::string& connection_type);
    asio::awaitable<std::unique_ptr<BridgeLockdownClient>> _create_initial_lockdown(const std::string& connection_type);
    asio::awaitable<std::unique_ptr<BridgeLockdownClient>> _recover_lockdown_via_capture_mux(std::exception_ptr failure);
    asio::awaitable<bool> borrowSharedCaptureMux();
    asio::awaitable<void> checkSharedCaptureMux();
    // The listing failed: Apple's usbmux is used.
    asio::awaitable<void> discoveryFallback(std::exception_ptr failure);
    asio::awaitable<void> runCaptureMuxAttempts(CaptureUsbDevice device, int attempts);
    asio::awaitable<void> warn(const std::string& code, const std::string& message);
    // A diagnostic written while a failure passes on, also when that failure is a cancellation.
    asio::awaitable<void> traceOnFailure(const std::string& step, nlohmann::ordered_json fields);
    asio::awaitable<void> superviseTunnels(BridgeLockdownClient& lockdown);
    asio::awaitable<void> tunnelAttemptBody(BridgeLockdownClient& lockdown, bool& fallBack);
    // The RemotePairing road: records, discovery, then each route's tunnel in turn.
    asio::awaitable<void> remotePairingRoad(bool allowDdiRecovery);
    asio::awaitable<std::vector<std::unique_ptr<TunnelService>>> discoverRemotePairingRoutes(const std::string& identifier);
    asio::awaitable<void> runRemotePairingRoute(TunnelService& service);
    asio::awaitable<void> injectFaults(FaultInjectionPlan plan, TunnelService& proxy);
    asio::awaitable<bool> provisionSteps(BridgeLockdownClient& lockdown, std::string& stage);
    asio::awaitable<void> recordDdiRejection(const DdiCandidate& candidate, const std::string& code);
    void keepCaptureMux(std::unique_ptr<CaptureMuxTransport> transport, std::unique_ptr<CaptureMuxServer> server,
                        const std::string& address);

    std::shared_ptr<CaptureMuxLayer> captureMux_;
    std::shared_ptr<CoreDeviceClient> coreDevice_;
    std::shared_ptr<RemotePairingServices> remotePairing_;
    std::shared_ptr<RemotePairingRoutes> remotePairingRoutes_;
    std::shared_ptr<HidSessionClient> hidClient_;
    HidSessionLimits hidLimits_;
    std::unique_ptr<HidSession> hidSession_;
    TouchSessionLimits limits_;
    platform::Clock* clock_;
    std::shared_ptr<ddi::DeveloperImageEnvironment> developerImage_;
    std::shared_ptr<wda::WdaEnvironment> wda_;
    bool checkpointRenegotiated_ = false;
};

// Restores USBMUXD_SOCKET_ADDRESS to `previous`, removing it when that is none.
void restoreUsbmuxdSocketAddress(const std::optional<std::string>& previous);

} // namespace bridge
