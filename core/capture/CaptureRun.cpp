// The first half of the run thread: panel size and display request, the phone brought into the
// screen-capture configuration by the chosen backend, the re-enumeration wait, the endpoint
// open. It ends in state 3 and hands over to the stream loop (CaptureRunHandover.h).
#include "capture/AppleModelCatalogue.h"
#include "capture/CaptureConnectionAdapter.h"
#include "capture/CaptureRunHandover.h"
#include "capture/CaptureSession.h"
#include "capture/UsbActivationSettle.h"
#include "capture/UsbBackendSuccessCounts.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "media/DecoderPolicy.h"
#include "media/FfmpegRuntime.h"
#include "transport/Libusb0Selection.h"
#include "transport/LibusbSelection.h"
#include "transport/QuickTimeInterfaceRules.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>

namespace capture {
namespace {

using namespace std::chrono_literals;

// Limits for the libusb-1.0 re-enumeration wait. With a 250 ms sleep in each round, 20 s allow at
// most about 80 rounds, fewer once the inspection time is added. The deadline is tested only
// between rounds, so the last one may finish slightly late.
constexpr auto ReEnumerationLimit = 20s;
constexpr auto ReEnumerationRound = 250ms;
constexpr auto ReadyGrace = 1s;

// Works on UTF-16 units, not characters: u"iPad14,3" comes out unchanged, while a character stored
// as a surrogate pair becomes two question marks.
std::string asciiForLog(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char16_t c : text)
        out.push_back(c > 127 ? '?' : static_cast<char>(c));
    return out;
}

// The panel size from the catalogue, else a fallback by device family.
void logCaptureRunBegin(CaptureSession& session, CaptureRunContext& run)
{
    std::string_view source = "model";
    if (const AppleModelInfo* model = findAppleModel(session.productType())) {
        run.nativeWidth = model->nativeWidth;
        run.nativeHeight = model->nativeHeight;
    } else {
        // Same size as the constructor defaults of session and context for anything that is not an
        // iPad, so an unknown or empty product type still yields a usable panel size.
        source = "fallback";
        const bool ipad = isIpadProductType(session.productType());
        run.nativeWidth = ipad ? 1640 : 1206;
        run.nativeHeight = ipad ? 2360 : 2622;
    }
    // Publishes the size for nativeSize(); the run itself goes on with its own copy in the
    // context.
    session.storeNativeSize(run.nativeWidth, run.nativeHeight);
    const DecoderSwitchStatus decoder = session.decoderSwitchStatus();
    diagnostics::log(fmt::format(
        "capture_run begin device_fp={} backend={} product_type={} usb_display_size={}x{} display_size_source={} "
        "render_fps_limit={} audio={} volume={:.3f} decoder_policy={} color_policy={}",
        run.deviceFingerprint, usbBackendName(session.backend()), asciiForLog(session.productType()), run.nativeWidth,
        run.nativeHeight, source, session.renderFpsLimit(), session.audioEnabled(), session.audioVolume(),
        media::decoderPolicyName(static_cast<media::DecoderPolicy>(decoder.requestedPolicy)),
        session.settings().colorPolicy));
}

// Reads the panel size from the context, so logCaptureRunBegin must have run first; before that
// the context still holds its 1206x2622 defaults.
UsbDisplayRequest displayRequestFor(const CaptureSession& session, const CaptureRunContext& run, bool isIpad)
{
    const CaptureSessionSettings& settings = session.settings();
    return buildUsbDisplayRequest(settings.usbProjectionMode, run.nativeWidth, run.nativeHeight,
                                  settings.usbRequestWidth, settings.usbRequestHeight, isIpad);
}

// Seeing the QuickTime interface in the descriptors is not enough: its configuration must also be
// the active one. If the interface belongs to configuration 5 while 4 is active, the answer is
// false, and so it is when the active configuration could not be read.
bool readyForCapture(const std::optional<transport::UsbDeviceIdentity>& identity)
{
    return identity && identity->quickTimeInterfacePresent && identity->activeConfigurationKnown &&
           identity->activeConfiguration == identity->quickTimeInterface.configurationValue;
}

// A cancel is not a failure: the callers return false after this, run() returns normally, and the
// context's destructor carries out the restore if one was armed.
void cancelBeforeOpen(CaptureSession& session)
{
    session.setState(CaptureSessionState::Stopped, u"投屏已取消");
}

// Returns false when the run was cancelled before the open.
bool activateAndOpenLibusb0(CaptureSession& session, CaptureRunContext& run, const std::stop_token& stop)
{
    // The inspection stored in the session is used when there is one; the bus is searched by
    // serial only without it.
    std::optional<transport::UsbDeviceIdentity> identity = session.inspection();
    if (!identity)
        identity = transport::inspectLibusb0DeviceBySerial(session.udid());
    if (!identity)
        throw std::runtime_error("Apple device disconnected before capture started");

    transport::UsbCaptureTarget target = transport::makeCaptureTarget(*identity);
    diagnostics::log(fmt::format("usb_identity device_fp={} pid={:04x} configs={}/{} active_config={} "
                                 "active_config_known={} expected_qt_config={} topology={}",
                                 run.deviceFingerprint, identity->productId, identity->configurationCount,
                                 identity->highestConfigurationValue, identity->activeConfiguration,
                                 identity->activeConfigurationKnown, target.quickTimeConfiguration, identity->topology));
    // A separate copy, because its topology may be replaced after the open while target keeps the
    // values found before the activation.
    run.restoreTarget = target;

    // A phone already in the QuickTime configuration is taken over as it is: no switch request, no
    // settle delay, and the interface counts as ready at once.
    if (transport::isQuickTimeConfigurationActive(*identity)) {
        run.adopted = true;
        run.restore.interfaceReady = true;
        diagnostics::log(fmt::format(
            "usb_preflight device_fp={} configuration=quicktime action=adopt_existing_exact_serial",
            run.deviceFingerprint));
        run.restoreCallback = makeLibusb0Restore(session, run);
    } else {
        session.setState(CaptureSessionState::AwaitingReconnect, u"等待 Apple 设备以 QuickTime 配置重新连接");
        // Set before the request, so that a refusal or any other exception from here on is
        // reported as a re-enumeration failure with -2102, not with the -2101 set by run().
        run.progress = {CaptureFailureKind::UsbConnection, CaptureFailureStage::DeviceReenumeration, -2102};
        const bool accepted = session.services().activateViaSwitchTool(target);
        if (!accepted)
            throw std::runtime_error("Apple device rejected the QuickTime configuration request and no USB interface "
                                     "transition occurred");
        // Armed before the stop check, so a cancel right after the switch still leads to the
        // restore. The callback refers to the run and reads its target and flags when it is
        // called, so values set later still count.
        run.restoreCallback = makeLibusb0Restore(session, run);
        diagnostics::log(fmt::format("usb_activation requested device_fp={} helper_succeeded={} "
                                     "acknowledgment_scope=pnp_transition configuration_verified=false "
                                     "expected_qt_config={}",
                                     run.deviceFingerprint, accepted, target.quickTimeConfiguration));
        if (stop.stop_requested()) {
            cancelBeforeOpen(session);
            return false;
        }
        // Read by the open options below and again at teardown, where the restore decision depends
        // on it.
        run.newlyActivated = true;
        diagnostics::log(fmt::format("usb_reenumeration device_fp={} backend=libusb0 source=configuration_helper "
                                     "pnp_stable=false configuration_verified=false stop_requested=false",
                                     run.deviceFingerprint));
        // The delay is optional. The elapsed time is measured and logged beside the requested one
        // because a sleep may last longer than asked.
        if (const auto settle = usbActivationSettleDelay()) {
            platform::Clock& clock = *session.services().clock;
            const auto began = clock.monotonicNow();
            clock.sleepFor(*settle);
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - began);
            diagnostics::log(fmt::format("usb_activation_settle device_fp={} requested_ms={} elapsed_ms={} "
                                         "stage=before_bulk_open",
                                         run.deviceFingerprint, settle->count(), elapsed.count()));
        }
    }

    // From here a failure belongs to the open: activateAndOpen uses this stage to decide on its
    // extra warning, and the code becomes -2103.
    run.progress = {CaptureFailureKind::UsbConnection, CaptureFailureStage::InterfaceOpen, -2103};
    transport::Libusb0OpenOptions options;
    options.allowConfigurationInit = run.adopted || run.newlyActivated;
    // Only a phone that was switched a moment ago may still be coming back; an adopted one is
    // already there. One of the two flags is set on either branch, so configuration init is
    // allowed in both cases.
    options.waitForActivated = run.newlyActivated;
    options.stop = stop;
    options.clock = session.services().clock;
    transport::LibUsb0Connection connection = transport::LibUsb0Connection::open(target, options);
    // Reached only when open() did not throw. For a newly activated phone a failed open therefore
    // leaves the flag false, and the restore at teardown is told so.
    run.restore.interfaceReady = true;
    // The phone may report another topology after re-enumeration, and the restore has to look for
    // it where it is now. An empty topology carries no information, so the earlier value stays.
    if (run.restoreTarget && !connection.topology().empty()) {
        diagnostics::log(fmt::format("usb_identity device_fp={} action=update_restore_topology previous={} active={}",
                                     run.deviceFingerprint, run.restoreTarget->topology, connection.topology()));
        run.restoreTarget->topology = connection.topology();
    }
    // The adapter hides which backend opened the endpoint; the stream loop and the abort hook see
    // only CaptureConnection.
    run.connection = std::make_unique<CaptureConnectionAdapter<transport::LibUsb0Connection>>(std::move(connection));
    return true;
}

// Here target_ready=true means only that the device was found. Whether capture can start is
// decided by readyForCapture, which also checks the active configuration.
std::string reEnumerationRound(const std::optional<transport::UsbDeviceIdentity>& identity)
{
    if (!identity)
        return "target_ready=false";
    return fmt::format("target_ready=true config={} interface={}", identity->quickTimeInterface.configurationValue,
                       identity->quickTimeInterface.interfaceNumber);
}

// Returns false when the run was cancelled before the open.
bool activateAndOpenLibusb1(CaptureSession& session, CaptureRunContext& run, const std::stop_token& stop)
{
    // Every backend other than Libusb0 comes through here; the flag selects how the libusb
    // contexts are created, both now and for the restore.
    const bool isUsbDk = session.backend() == UsbBackend::UsbDk;
    const std::string_view backendName = usbBackendName(session.backend());
    run.usbContext = std::make_unique<transport::LibusbContext>(isUsbDk);

    std::optional<transport::UsbDeviceIdentity> identity = session.inspection();
    if (!identity) {
        transport::UsbDeviceSelection selection;
        selection.serial = session.udid();
        identity = transport::inspectLibusbDevice(run.usbContext->context(), selection, false);
    }
    if (!identity)
        throw std::runtime_error("Apple device disconnected before capture started");

    const transport::UsbCaptureTarget target = transport::makeCaptureTarget(*identity);
    run.restoreTarget = target;
    // Already in the right configuration: only the restore is armed, and the context created above
    // is kept for the open.
    if (readyForCapture(identity)) {
        run.restoreCallback = makeLibusb1Restore(session, run, isUsbDk);
    } else {
        // The acknowledgment is logged but decides nothing. Success is judged by what the device
        // shows in the rounds below.
        const bool acknowledged = transport::activateQuickTimeLibusb(run.usbContext->context(), target);
        // Armed before the wait, so that a cancel, a timeout or an exception during re-enumeration
        // still ends in a restore.
        run.restoreCallback = makeLibusb1Restore(session, run, isUsbDk);
        diagnostics::log(fmt::format("usb_activation requested device_fp={} acknowledged={} expected_qt_config={}",
                                     run.deviceFingerprint, acknowledged, target.quickTimeConfiguration));
        // The context used for the switch is dropped before the wait; each round then enumerates
        // with a new one.
        run.usbContext.reset();
        session.setState(CaptureSessionState::AwaitingReconnect, u"等待 Apple 设备以 QuickTime 配置重新连接");
        run.progress = {CaptureFailureKind::UsbConnection, CaptureFailureStage::DeviceReenumeration, -2102};

        platform::Clock& clock = *session.services().clock;
        // Uses the monotonic clock, so a change of the system time neither shortens nor extends
        // the wait.
        const auto deadline = clock.monotonicNow() + ReEnumerationLimit;
        std::string previousRound;
        bool ready = false;
        while (clock.monotonicNow() < deadline) {
            // Checked once per round, so a cancel is noticed after roughly one sleep plus one
            // inspection, not after the full 20 s.
            if (stop.stop_requested()) {
                cancelBeforeOpen(session);
                return false;
            }
            clock.sleepFor(ReEnumerationRound);
            // Errors are expected while the phone is off the bus. A failed round is logged, its
            // context dropped, and the next round tries again until the deadline.
            try {
                run.usbContext = std::make_unique<transport::LibusbContext>(isUsbDk);
                const auto round = transport::inspectLibusbDevice(run.usbContext->context(), target, false);
                const std::string description = reEnumerationRound(round);
                // Logs changes only: ten rounds in a row without the device produce one line. The
                // first round always logs, since its description is never empty.
                if (description != previousRound)
                    diagnostics::log(fmt::format("usb_reenumeration device_fp={} backend={} {}",
                                                 run.deviceFingerprint, backendName, description));
                previousRound = description;
                // On success the context that saw the device stays in the run and is the one used
                // for the open.
                if (readyForCapture(round)) {
                    ready = true;
                    break;
                }
            } catch (const std::exception& error) {
                diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                          fmt::format("usb_reenumeration pending device_fp={} backend={} error={}",
                                                      run.deviceFingerprint, backendName, error.what()));
                run.usbContext.reset();
            }
        }
        // The stage is still DeviceReenumeration here, so the timeout is reported with -2102.
        if (!ready) {
            diagnostics::log(fmt::format("usb_reenumeration descriptor_timeout device_fp={} backend={} "
                                         "expected_qt_config={} fallback=disabled",
                                         run.deviceFingerprint, backendName, target.quickTimeConfiguration));
            throw std::runtime_error("Apple device did not expose a stable QuickTime USB interface after activation");
        }
        // One more second between the first ready descriptor and the open.
        clock.sleepFor(ReadyGrace);
    }

    run.progress = {CaptureFailureKind::UsbConnection, CaptureFailureStage::InterfaceOpen, -2103};
    if (!run.usbContext)
        run.usbContext = std::make_unique<transport::LibusbContext>(isUsbDk);
    transport::QtUsbConnection connection = transport::QtUsbConnection::open(run.usbContext->context(), target);
    run.connection = std::make_unique<CaptureConnectionAdapter<transport::QtUsbConnection>>(std::move(connection));
    return true;
}

// Adds a log line for failures of the open step only, then rethrows the same exception, so run()
// still gets the original error and the progress triple as last set.
bool activateAndOpen(CaptureSession& session, CaptureRunContext& run, const std::stop_token& stop)
{
    try {
        return session.backend() == UsbBackend::Libusb0 ? activateAndOpenLibusb0(session, run, stop)
                                                        : activateAndOpenLibusb1(session, run, stop);
    } catch (const std::exception& error) {
        if (run.progress.stage == CaptureFailureStage::InterfaceOpen)
            diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                      fmt::format("quicktime_open failed device_fp={} recovery=disabled error={}",
                                                  run.deviceFingerprint, error.what()));
        throw;
    }
}

void enterNativeModeOrPlainRequest(CaptureSession& session, CaptureRunContext& run, const std::stop_token& stop)
{
    // The order of the conditions matters: the observer is started last, and only when iPad,
    // projection mode and FFmpeg runtime all allow native mode. If it does not start, the run
    // falls through to the plain request.
    if (run.isIpad && session.settings().usbProjectionMode == 1 && media::isFfmpegRuntimeAvailable() &&
        startOrientationObserver(session, run, stop)) {
        run.displayRequest = displayRequestFor(session, run, true);
        run.streamSession = std::make_unique<QuickTimeSession>(run.displayRequest.config, *session.services().clock);
        run.nativeAirPlayMode = true;
        diagnostics::log("usb_projection native_airplay=true h264_444=true orientation=springboard");
        diagnostics::log(fmt::format("usb_projection native_canvas_request={}x{}",
                                     run.displayRequest.config.displayWidth, run.displayRequest.config.displayHeight));
    } else if (run.displayRequest.config.stevenote) {
        // The stream session made in run() was built from a config with this flag set, so it is
        // built again from the changed one. Without the flag the first session is kept.
        run.displayRequest.config.stevenote = false;
        run.streamSession = std::make_unique<QuickTimeSession>(run.displayRequest.config, *session.services().clock);
    }
}

} // namespace

CaptureRunContext::CaptureRunContext(CaptureSession& owner)
    : session(owner), deviceFingerprint(anonymizeForLog(owner.udid())), orientationObserver(*owner.services().clock)
{
    restore.deviceFingerprint = deviceFingerprint;
    restore.serial = owner.udid();
    // Writes the fields through updateStatus because setState would zero the failure fields for
    // Stopped. This status needs both at once: the run has stopped, and the restore is
    // unconfirmed.
    restore.reportUnconfirmed = [&owner](const CaptureFailureReport& report) {
        owner.updateStatus([&](CaptureSessionStatus& status, std::shared_ptr<const media::DecodedFrame>&,
                               bool& protectedContent) {
            protectedContent = false;
            status.state = static_cast<std::uint32_t>(CaptureSessionState::Stopped);
            status.failureKind = static_cast<std::uint32_t>(report.kind);
            status.failureStage = static_cast<std::uint32_t>(report.stage);
            status.errorCode = report.errorCode;
            status.message = report.message;
        });
    };
}

// The order is binding. The abort hook holds a raw pointer to the connection, so it must be gone
// before the connection is destroyed, and the connection must be gone before the libusb context it
// was opened through. The restore comes after both, when this run no longer has the device open.
CaptureRunContext::~CaptureRunContext()
{
    invokeOnce(abortHookClear);
    connection.reset();
    usbContext.reset();
    invokeOnce(restoreCallback);
    transport::UsbRestoreGate::process().release(restore.lease);
    invokeOnce(successRevocation);
    invokeOnce(tokenRelease);
}

void CaptureSession::run(std::stop_token stop)
{
    // Declared outside the try block, so the failure handler can still use it; its destructor runs
    // after the handler has returned.
    CaptureRunContext run(*this);
    run.stopToken = stop;
    try {
        logCaptureRunBegin(*this, run);
        // Armed before any USB work, so every later way out of the run gives the token back.
        run.tokenRelease = [this] { releaseUsbToken(); };
        run.abortHookClear = [this] { clearAbortHook(); };
        run.isIpad = isIpadProductType(productType_);
        run.displayRequest = displayRequestFor(*this, run, run.isIpad);
        run.streamSession = std::make_unique<QuickTimeSession>(run.displayRequest.config, *services_.clock);
        run.readBuffer.resize(CaptureReadBufferBytes);
        run.progress = {CaptureFailureKind::UsbConnection, CaptureFailureStage::UsbActivation, -2101};

        // False means cancelled, with the Stopped state already set. Returning leaves the cleanup
        // to the context's destructor.
        if (!activateAndOpen(*this, run, stop))
            return;

        if (backend_ != UsbBackend::Libusb0) {
            // The reset is best effort: if it throws, the run carries on with the endpoints as
            // they are.
            try {
                run.connection->resetEndpoints();
            } catch (...) {
            }
        }
        CaptureConnection* connection = run.connection.get();
        // The hook is set first and the stop request tested afterwards. stopInternal() does the
        // reverse: it requests the stop, then calls the hook. Whichever thread comes first, the
        // connection is interrupted; with the opposite order here, a stop falling between the two
        // steps could be missed.
        setAbortHook([connection] { connection->interrupt(); });
        if (stop.stop_requested())
            connection->interrupt();
        const UsbBackend backend = backend_;
        // The open endpoint counts as a success straight away, and the next line arms the undo. If
        // that is still armed at teardown, the count is revoked.
        recordUsbBackendSuccess(backend);
        run.successRevocation = [backend] { revokeUsbBackendSuccess(backend); };

        // May replace the stream session, so it has to finish before the loop starts to use it.
        enterNativeModeOrPlainRequest(*this, run, stop);

        setState(CaptureSessionState::AwaitingPing, u"已连接 QuickTime 端点，等待 PING");
        // Until the loop sets something else, a failure is reported as a handshake timeout with
        // -2104.
        run.progress = {CaptureFailureKind::Timeout, CaptureFailureStage::QuickTimeHandshake, -2104};
        diagnostics::log(fmt::format("quicktime_handshake_start device_fp={} ping_deadline_ms=8000 "
                                     "recovery_deadline_ms=1000 newly_activated_libusb0={} usb_backend={}",
                                     run.deviceFingerprint, run.newlyActivated, usbBackendName(backend)));
        runCaptureLoop(*this, run, stop);
    } catch (...) {
        // Catches everything, since an exception that left the thread function would end the
        // process.
        handleCaptureRunFailure(*this, run, std::current_exception());
    }
}

} // namespace capture
