#pragma once
// The HID session of one touch session: the media gate that authorises Universal HID, the choice
// and verification of the HID service, the ready event with its generations, the sender probe
// and the PING fence; it runs the input loop after each ready, repairs a failed HID service in
// place, and holds the HID steps of the session's clean-up. The state it settles (`hid`,
// `auth_mode`, `gate_open`, the generation, readiness) is the touch session's record; the
// CoreDevice services behind RSD come through HidSessionServices.
#include "gate/HidRefresh.h"
#include "gate/HidRefreshHost.h"
#include "gate/HidRepair.h"
#include "gate/HidRepairHost.h"
#include "input/HidInput.h"
#include "input/HidInputHost.h"
#include "pasteboard/DevicePasteboard.h"
#include "pasteboard/PasteboardHost.h"
#include "pasteboard/TextPaste.h"
#include "serve/InputLoop.h"
#include "serve/InputLoopHost.h"
#include "session/HidSessionLimits.h"
#include "session/HidSessionServices.h"

#include "platform/clock.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

class TouchSession;

class HidSession final : public HidInputHost,
                         public HidRefreshHost,
                         public HidRepairHost,
                         public InputLoopHost,
                         public PasteboardHost {
public:
    HidSession(TouchSession& session, const asio::any_io_executor& executor, platform::Clock& clock,
               HidSessionLimits limits = {});
    HidSession(const HidSession&) = delete;
    HidSession& operator=(const HidSession&) = delete;

    // The services of the session's current RSD connection; none after its clean-up.
    void useServices(std::shared_ptr<HidSessionServices> services) { services_ = std::move(services); }
    // The HID session over RSD: through readiness to the end of the input loop.
    asio::awaitable<void> run();

    // The media-gated scope: display, stream, first packet, then Universal HID, given to `body`
    // with the stream's health; everything it opened is closed on the way out.
    using GatedBody = std::function<asio::awaitable<void>(std::shared_ptr<UniversalHidService>,
                                                          std::shared_ptr<MediaStreamHealth>)>;
    asio::awaitable<void> touch_session(GatedBody body);
    asio::awaitable<void> _init_touch();
    asio::awaitable<void> _initialize_touch_with_retry(bool open_media_gate = true);
    asio::awaitable<void> _enable_direct_hid_fallback(std::exception_ptr failure);
    asio::awaitable<void> _open_gate();
    asio::awaitable<void> _emit_ready();
    asio::awaitable<void> _probe_hid_sender();
    // The PING fence on `service`, else on the session's HID service.
    asio::awaitable<void> _ping_hid(std::shared_ptr<UniversalHidService> service = nullptr);
    asio::awaitable<void> _check_media_auth();

    // Closes the session's HID service, which stays the session's until a repair replaces it;
    // the caller holds the lifecycle lock.
    asio::awaitable<void> closeHidService(const std::string& stage);

    // The HID steps of the session's clean-up, in its order; each runs as one step of the
    // clean-up's scope and none passes a failure on, only a cancellation.
    asio::awaitable<void> releaseHeldState();
    asio::awaitable<void> releaseHeldButtons();
    asio::awaitable<void> closeOwnedHid(const std::string& stage);
    asio::awaitable<void> closeIndigoService();
    asio::awaitable<void> closePasteboard();
    asio::awaitable<void> stopDrain();
    void forgetHeldInput();
    asio::awaitable<void> stopSessionStream();
    void closeReceiver();
    asio::awaitable<void> closeDisplay();
    // Returns the gate to not settled.
    void forgetServices();

    HidInput& input() { return input_; }
    InputLoop& loop() { return loop_; }

    // ---- The hosts of the appliers, the refresh, the repair, the loop and the pasteboard. ----
    std::shared_ptr<UniversalHidService> universalHid() override;
    std::optional<std::uint64_t>& keyboardServiceId() override;
    std::shared_ptr<IndigoHidService> makeIndigo() override;
    asio::awaitable<void> closeRemoteService(std::shared_ptr<RemoteService> service, std::string stage) override;
    asio::awaitable<void> checkMediaAuth() override;
    bool servingInput() const override;
    asio::awaitable<void> emit(const nlohmann::ordered_json& event) override;

    std::shared_ptr<UniversalHidService>& hidField() override;
    bool& ownsHidField() override;
    std::string authModeText() const override;
    void clearInputVerified() override;
    asio::awaitable<std::shared_ptr<UniversalHidService>> openUniversalHid(bool legacy) override;
    bool isLegacy(const UniversalHidService& hid) const override;
    asio::awaitable<remote::XpcObject> connectedServices(UniversalHidService& hid) override;
    asio::awaitable<void> ping(UniversalHidService& hid) override;
    asio::awaitable<void> trace(const std::string& step, nlohmann::ordered_json fields) override;

    std::shared_ptr<UniversalHidService> hid() override;
    bool sessionReady() const override;
    bool recovering() const override;
    bool transportFailed() const override;
    bool transportUsb() const override;
    std::optional<std::string> authMode() const override;
    std::optional<std::string> transportFailureReason() override;
    asio::awaitable<void> pingHid() override;
    asio::awaitable<void> keepTouchAlive() override;
    asio::awaitable<void> refreshHid() override;
    asio::awaitable<void> emitReady() override;
    asio::awaitable<void> markRecovering(std::exception_ptr failure) override;
    asio::awaitable<void> recoveryEvent(const std::string& code, std::exception_ptr failure) override;

    std::int64_t generation() const override;
    asio::awaitable<void> waitUntilReady() override;
    bool inputVerified() const override;
    void setInputVerified() override;
    asio::awaitable<bool> repairHid(std::exception_ptr failure, std::shared_ptr<UniversalHidService> failed) override;
    asio::awaitable<void> healthWatchdog(std::function<void()> cancelInput) override;

    PasteboardRsd* rsd() override;
    std::uint64_t inputGeneration() const override;
    std::optional<std::string> udid() const override;

private:
    HidSessionServices& services();
    asio::awaitable<void> warn(const std::string& code, const std::string& message);
    asio::awaitable<void> status(const std::string& code, const std::string& message);
    // A failure of the HID start that is not the phone's HID: a dead transport passes on.
    bool transportDead();
    // The body of the media-gated HID session, and the roads of a gate that did not open.
    asio::awaitable<void> servedMediaSession(std::shared_ptr<UniversalHidService> service,
                                             std::shared_ptr<MediaStreamHealth> health, bool& established);
    asio::awaitable<void> readyAndServe();
    asio::awaitable<void> gateFailedBeforeEstablished(std::exception_ptr failure);
    // A close inside the media-gated scope: bounded, a failure only logged.
    asio::awaitable<void> scopeClose(RemoteService& service);
    asio::awaitable<void> stopStream(DisplayService& display, const remote::XpcObject& answer,
                                     std::chrono::steady_clock::duration limit, bool logFailure);
    asio::awaitable<void> openSessionStream(DisplayService& display);
    // A pause on the event loop.
    asio::awaitable<void> pause(std::chrono::steady_clock::duration length);
    asio::awaitable<void> closeFailedGate();

    TouchSession& session_;
    asio::any_io_executor executor_;
    platform::Clock& clock_;
    HidSessionLimits limits_;
    std::shared_ptr<HidSessionServices> services_;
    HidInput input_;
    HidRefresh refresh_;
    HidRepair repair_;
    DevicePasteboard pasteboard_;
    TextPaste paste_;
    InputLoop loop_;
};

} // namespace bridge
