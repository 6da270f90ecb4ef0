/*
 * Collects what an environment report needs to know about the USB libraries into one record. A
 * caller supplies a source, and the runner has it fill the cheap facts first, then, if asked, lets
 * it open real libusb contexts and count devices. The second step reads a flag set by the first,
 * so the order matters. Failures become text in the record instead of leaving the runner as
 * exceptions.
 */
#include "transport/UsbRuntimeProbe.h"

#include "transport/LibusbSelection.h"
#include "transport/UsbError.h"

#include <fmt/format.h>
#include <libusb.h>

#include <algorithm>
#include <exception>

namespace transport {
namespace {

// The probe of the machine's own USB runtimes (libusb-1.0 as linked, no UsbDk on this system).
class WindowsUsbRuntimeProbeSource final : public UsbRuntimeProbeSource {
public:
    void readRuntime(UsbRuntimeProbe& probe) override
    {
        if (const libusb_version* version = libusb_get_version(); version != nullptr) {
            probe.libusbVersionKnown = 1;
            probe.libusbVersion =
                fmt::format("{}.{}.{}.{}", version->major, version->minor, version->micro, version->nano);
        }
        probe.usbDkHelperFound = isUsbDkHelperInstalled() ? 1 : 0;
    }

    void probe(UsbRuntimeProbe& probe) override
    {
        libusb_context* context = nullptr;
        if (const int result = libusb_init(&context); result != 0)
            throw UsbError("libusb_init", result);
        // Declared only once libusb_init has succeeded, so the exit call matches a context that
        // exists. It also runs when the enumeration below throws.
        struct ContextExit {
            libusb_context* context;
            ~ContextExit() { libusb_exit(context); }
        } exitDefault{context};

        probe.appleDeviceCount = static_cast<std::uint32_t>(enumerateAppleLibusbDevices(context).size());
        // Set after the enumeration, so a context that opens but cannot list devices leaves this
        // at 0.
        probe.defaultContextReady = 1;
        if (probe.usbDkHelperFound != 0)
            probeUsbDk(probe);
    }

private:
    static void probeUsbDk(UsbRuntimeProbe& probe)
    {
        // Attempted and ready are separate flags: 1 and 0 together mean that the backend was tried
        // and failed, which is not reported as an error.
        probe.usbDkAttempted = 1;
        libusb_context* context = nullptr;
        if (libusb_init(&context) != 0)
            return;
        if (libusb_set_option(context, LIBUSB_OPTION_USE_USBDK) != 0) {
            libusb_exit(context);
            return;
        }
        probe.usbDkReady = 1;
        try {
            const auto count = static_cast<std::uint32_t>(enumerateAppleLibusbDevices(context).size());
            // Both passes can see the same devices, so the larger count is kept, not the sum: 2
            // and then 3 gives 3.
            probe.appleDeviceCount = std::max(probe.appleDeviceCount, count);
        } catch (const std::exception&) {
            probe.usbDkReady = 0;
        }
        libusb_exit(context);
    }
};

} // namespace

UsbRuntimeProbe runUsbRuntimeProbe(UsbRuntimeProbeSource& source, bool withContexts)
{
    UsbRuntimeProbe probe;
    try {
        // Whatever was filled in before an exception stays in the returned record, so a failed
        // context still leaves the version readable.
        source.readRuntime(probe);
        if (withContexts)
            source.probe(probe);
    } catch (const std::exception& error) {
        probe.error = error.what();
    } catch (...) {
        probe.error = "unknown USB runtime probe failure";
    }
    return probe;
}

UsbRuntimeProbe probeUsbRuntime()
{
    WindowsUsbRuntimeProbeSource source;
    return runUsbRuntimeProbe(source, false);
}

bool isUsbDkHelperInstalled()
{
    return false;
}

} // namespace transport
