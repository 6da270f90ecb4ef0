/*
 * Ends a capture run by returning the phone to its normal USB configuration and turning the
 * exception that stopped the run into a session status. The failure handler tears down first,
 * because whether the normal configuration was seen decides what it reports. The restore callbacks
 * made here are armed during activation but hold references to session and run, so they see the
 * flags as they stand at teardown and must not outlive either object.
 */
#include "capture/CaptureRunTeardown.h"
#include "capture/CaptureFailure.h"
#include "capture/CaptureRunHandover.h"
#include "capture/CaptureSession.h"
#include "capture/Libusb0ConfigurationRestore.h"
#include "capture/UsbShutdownDrain.h"
#include "device/AppleUsbDeviceTree.h"
#include "log/DiagnosticLog.h"

#include <fmt/format.h>

namespace capture {

bool tearDownCaptureRun(CaptureSession& session, CaptureRunContext& run, bool report)
{
    // Serialised with every other capture's set-up and teardown.
    session.acquireUsbToken();
    session.resetAudioOutput();
    // There is no connection if the run failed before the open. The lock keeps quiesce() from
    // running at the same time as the abort hook, which stopInternal() calls under the same lock.
    if (run.connection)
        session.withConnectionLock([&] { run.connection->quiesce(); });
    shutdownUsb(run);
    invokeOnce(run.restoreCallback);
    const bool normal = finalizeUsbConfigurationRestore(run.restore, report);
    invokeOnce(run.successRevocation);
    transport::UsbRestoreGate::process().release(run.restore.lease);
    invokeOnce(run.tokenRelease);
    // Gives back the token taken at the top, even when the tokenRelease callback was already used
    // up earlier in the run.
    session.releaseUsbToken();
    return normal;
}

void handleCaptureRunFailure(CaptureSession& session, CaptureRunContext& run, std::exception_ptr failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        try {
            const bool stopRequested = run.stopToken.stop_requested();
            // A stop request alone is not enough: if the phone had already ended mirroring or the
            // video worker had failed, the end is still classified as a failure.
            const bool cleanStop = stopRequested && !run.videoWorkerFailed && !run.systemClosed;
            const bool normal = tearDownCaptureRun(session, run, cleanStop);
            diagnostics::log(fmt::format("capture_run exception stop_requested={} error={}", stopRequested,
                                         error.what()));
            if (cleanStop) {
                // Without confirmation the state is left alone, because the finalisation was
                // called with report set and may have written the unconfirmed-restore status,
                // which setState would overwrite.
                if (normal)
                    session.setState(CaptureSessionState::Stopped, u"投屏已停止");
                return;
            }
            const CaptureFailureReport report = classifyCaptureFailure(
                error, run.progress, normal, [&] { return !transport::isDeviceStarted(session.udid()); });
            session.setError(report.kind, report.stage, report.errorCode, report.message);
        } catch (...) {
        }
    } catch (...) {
        // The exception carries no text here, so the last progress triple is all there is to
        // report.
        try {
            tearDownCaptureRun(session, run, false);
            session.setError(run.progress.kind, run.progress.stage, run.progress.code,
                             std::u16string(kCaptureFailedPrefix) + u"未知错误");
        } catch (...) {
        }
    }
}

bool startOrientationObserver(CaptureSession& session, CaptureRunContext& run, std::stop_token stop)
{
    return run.orientationObserver.start(session.udid(), std::move(stop));
}

CaptureTeardownCallback makeLibusb1Restore(CaptureSession& session, CaptureRunContext& run, bool isUsbDk)
{
    return [&session, &run, isUsbDk] {
        run.restore.attempted = true;
        if (run.restoreTarget)
            run.restore.outcome = restoreQtUsbConfiguration(isUsbDk, *run.restoreTarget, run.restore.primaryRequestSent,
                                                            *session.services().clock);
    };
}

CaptureTeardownCallback makeLibusb0Restore(CaptureSession& session, CaptureRunContext& run)
{
    return [&session, &run] {
        restoreLibusb0AfterCapture(run.restore, {run.newlyActivated, run.pingReceived, run.restore.interfaceReady},
                                   [&] {
                                       if (!run.restoreTarget)
                                           return run.restore.outcome;
                                       return restoreLibusb0Configuration(*run.restoreTarget,
                                                                          run.restore.primaryRequestSent,
                                                                          session.services());
                                   });
    };
}

} // namespace capture
