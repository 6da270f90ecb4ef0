// Start: the USB capture token, the backend order and one inspection per backend until one
// sees and opens the phone.
#include "capture/CaptureSession.h"

#include "capture/UsbBackendOrder.h"
#include "capture/UsbBackendSuccessCounts.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "transport/Libusb0Runtime.h"
#include "transport/Libusb0Selection.h"
#include "transport/LibusbContext.h"
#include "transport/LibusbSelection.h"

#include <fmt/format.h>

#include <stdexcept>

namespace capture {
namespace {

// Tries the USB backends in turn and keeps the first whose inspection succeeds. The order comes
// from the filter-chain verdict and the preferred backend, and each entry runs one of two
// inspection helpers. The helpers share a failure text and a list of attempts; if no backend is
// chosen, both end up in the exception. The choice is stored before the run thread is created, so
// the thread finds it in place.
struct BackendInspection {
    bool chosen = false;
    std::optional<transport::UsbDeviceIdentity> identity;
};

// A missing runtime adds an attempt but keeps the earlier failure text. Unlike the other helper,
// this one also refuses a phone that was opened but whose active configuration could not be read.
BackendInspection inspectThroughLibusb0(const transport::UsbDeviceSelection& selection, std::string& failure,
                                        std::vector<std::string>& attempts)
{
    BackendInspection result;
    if (!transport::isLibusb0RuntimePresent()) {
        recordUsbBackendAttempt(attempts, UsbBackend::Libusb0, "unavailable");
        return result;
    }
    result.identity = transport::inspectLibusb0Device(selection, false);
    const auto& identity = result.identity;
    if (!identity) {
        failure = "libusb0 cannot find the selected iPhone";
        recordUsbBackendAttempt(attempts, UsbBackend::Libusb0, "target_not_found");
    } else if (!identity->opened) {
        failure = "libusb0 sees the iPhone but cannot open it";
        recordUsbBackendAttempt(attempts, UsbBackend::Libusb0, "target_not_openable");
    } else if (!identity->activeConfigurationKnown) {
        failure = "libusb0 opened the selected iPhone but could not read its active USB configuration; no "
                  "configuration change was attempted";
        recordUsbBackendAttempt(attempts, UsbBackend::Libusb0, "active_configuration_unreadable");
    } else {
        result.chosen = true;
        recordUsbBackendAttempt(attempts, UsbBackend::Libusb0,
                                fmt::format("selected topology={} active_configuration={} quicktime_descriptor={}",
                                            identity->topology, identity->activeConfiguration,
                                            identity->quickTimeInterfacePresent != 0));
    }
    return result;
}

// Serves both libusb1 and UsbDk, which differ here in the flag given to the context and in the
// logged name. A phone that was found but not opened comes back unchosen, and the search goes on.
BackendInspection inspectThroughLibusb1(UsbBackend backend, const transport::UsbDeviceSelection& selection,
                                        std::string& failure, std::vector<std::string>& attempts)
{
    BackendInspection result;
    const bool useUsbDk = backend == UsbBackend::UsbDk;
    {
        // Closed at the end of this block, before the result is judged, so a refused backend
        // leaves no context open while the next one is tried.
        transport::LibusbContext context(useUsbDk);
        result.identity = transport::inspectLibusbDevice(context.context(), selection, false);
    }
    const auto& identity = result.identity;
    if (!identity) {
        failure = fmt::format("{} cannot find the selected iPhone", usbBackendName(backend));
        recordUsbBackendAttempt(attempts, backend, "target_not_found");
    } else if (!identity->opened) {
        failure = "libusb sees the iPhone but cannot open it; check the USB filter backend";
        recordUsbBackendAttempt(attempts, backend, "target_not_openable");
    } else {
        result.chosen = true;
        recordUsbBackendAttempt(attempts, backend,
                                fmt::format("selected topology={} quicktime_descriptor={} usbdk={}", identity->topology,
                                            identity->quickTimeInterfacePresent != 0, useUsbDk));
    }
    return result;
}

std::string joinAttempts(const std::vector<std::string>& attempts)
{
    std::string joined;
    for (const std::string& attempt : attempts) {
        // Two entries give one separator, one entry gives none, and an empty list gives an empty
        // text.
        if (!joined.empty())
            joined += "; ";
        joined += attempt;
    }
    return joined;
}

} // namespace

void CaptureSession::start()
{
    try {
        if (runThread_.joinable())
            throw std::runtime_error("capture session is already running");
        acquireUsbToken();
        // Empties the optional and keeps its allocation, which the inspection accessor
        // dereferences; resetting the pointer itself would leave that accessor with null.
        inspection_->reset();

        const FilterChainCheck filterChain = services_.filterChainPreflight
                                                 ? services_.filterChainPreflight(udid_)
                                                 : FilterChainCheck{};
        // A non-zero verdict does not stop the start: it is logged here and shapes the attempt
        // order below.
        if (filterChain.verdict != 0)
            diagnostics::logWithLevel(diagnostics::Warn, "usb_safety",
                                      fmt::format("capture proceeding with conservative USB lifecycle device_fp={} "
                                                  "diagnostic={}",
                                                  anonymizeForLog(udid_), filterChain.diagnostic));

        // Stands when nothing replaces it, for example when the only entry in the order is libusb0
        // and its runtime is missing.
        std::string failure = "libusb cannot see the selected iPhone; USB backend/driver is not ready";
        transport::UsbDeviceSelection selection;
        selection.serial = udid_;
        selection.productId = services_.productIdHint ? services_.productIdHint(udid_) : 0;
        selection.quickTimeConfiguration = 0;

        const std::optional<UsbBackend> preferred = preferredUsbBackend();
        std::vector<std::string> attempts;
        std::optional<BackendInspection> chosen;
        UsbBackend chosenBackend = UsbBackend::Libusb1;
        for (const UsbBackend backend : usbBackendAttemptOrder(filterChain.verdict, preferred)) {
            // Recorded first, so that an attempt that throws still shows where it began.
            recordUsbBackendAttempt(attempts, backend, "begin");
            try {
                BackendInspection inspection = backend == UsbBackend::Libusb0
                                                   ? inspectThroughLibusb0(selection, failure, attempts)
                                                   : inspectThroughLibusb1(backend, selection, failure, attempts);
                if (inspection.chosen) {
                    chosen = std::move(inspection);
                    chosenBackend = backend;
                    break;
                }
            } catch (const std::exception& error) {
                // An exception counts against this backend alone. The loop goes on, and the
                // failure text written last is the one reported.
                failure = error.what();
                recordUsbBackendAttempt(attempts, backend, fmt::format("exception={}", error.what()));
            } catch (...) {
                failure = fmt::format("{} backend raised an unknown exception", usbBackendName(backend));
                recordUsbBackendAttempt(attempts, backend, "exception=unknown");
            }
        }
        if (!chosen)
            throw std::runtime_error(fmt::format("{}; backend_attempts={}", failure, joinAttempts(attempts)));

        // The backend and the identity have no mutex; writing them before the thread is created is
        // what makes them visible to it.
        backend_ = chosenBackend;
        *inspection_ = std::move(chosen->identity);
        setState(CaptureSessionState::Activating, u"正在激活 QuickTime USB 配置");
        runThread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    } catch (...) {
        releaseUsbToken();
        throw;
    }
}

} // namespace capture
