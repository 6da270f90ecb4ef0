// The stream side of the run, kept minimal until the stream loop, the failure classification
// and the configuration restore take these places: the loop only keeps the endpoint read until
// stop, a failure is reported with its progress triple, and only the libusb-1.0 road restores.
#include "capture/CaptureRunHandover.h"

#include "capture/CaptureSession.h"
#include "log/DiagnosticLog.h"
#include "text/Unicode.h"
#include "transport/LibusbContext.h"
#include "transport/QtUsbConnection.h"

#include <fmt/format.h>

namespace capture {

void runCaptureLoop(CaptureSession& session, CaptureRunContext& run, std::stop_token stop)
{
    while (!stop.stop_requested())
        run.connection->read(run.readBuffer, 250);
    session.resetAudioOutput();
}

void handleCaptureRunFailure(CaptureSession& session, CaptureRunContext& run, std::exception_ptr failure) noexcept
{
    std::string text = "unknown capture failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
    }
    diagnostics::log(fmt::format("capture_run failed device_fp={} kind={} stage={} code={} error={}",
                                 run.deviceFingerprint, static_cast<std::uint32_t>(run.progress.kind),
                                 static_cast<std::uint32_t>(run.progress.stage), run.progress.code, text));
    session.setError(run.progress.kind, run.progress.stage, run.progress.code,
                     u"采集失败：" + text::utf8ToUtf16Lenient(text));
}

bool startOrientationObserver(CaptureSession&, CaptureRunContext&, std::stop_token)
{
    return false;
}

CaptureTeardownCallback makeLibusb1Restore(CaptureSession&, CaptureRunContext& run, bool isUsbDk)
{
    return [&run, isUsbDk] {
        run.restore.attempted = true;
        if (!run.restoreTarget)
            return;
        transport::LibusbContext context(isUsbDk);
        run.restore.primaryRequestSent = true;
        run.restore.outcome = transport::deactivateQuickTimeLibusb(context.context(), *run.restoreTarget);
    };
}

CaptureTeardownCallback makeAdoptedLibusb0Restore(CaptureSession&, CaptureRunContext& run)
{
    return [&run] { run.restore.attempted = true; };
}

CaptureTeardownCallback makeActivatedLibusb0Restore(CaptureSession&, CaptureRunContext& run)
{
    return [&run] { run.restore.attempted = true; };
}

} // namespace capture
