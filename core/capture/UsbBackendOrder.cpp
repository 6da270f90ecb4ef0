/*
 * Builds the list of backends that a start works through, and writes down how each attempt went.
 */
#include "capture/UsbBackendOrder.h"

#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <algorithm>

namespace capture {
namespace {

// Keeps the first position of a backend, so a preferred one put in early is not repeated by the
// fixed list that follows.
void addOnce(std::vector<UsbBackend>& order, UsbBackend backend)
{
    if (std::find(order.begin(), order.end(), backend) == order.end())
        order.push_back(backend);
}

} // namespace

std::vector<UsbBackend> usbBackendAttemptOrder(std::int32_t filterChainVerdict, std::optional<UsbBackend> preferred)
{
    std::vector<UsbBackend> order;
    // With usbdk preferred this gives usbdk, libusb0, libusb1; with no preference libusb0 leads.
    if (filterChainVerdict == 0) {
        if (preferred)
            addOnce(order, *preferred);
        addOnce(order, UsbBackend::Libusb0);
        addOnce(order, UsbBackend::Libusb1);
        addOnce(order, UsbBackend::UsbDk);
        return order;
    }
    // For a verdict other than 0 the result is libusb1, usbdk, libusb0, even when libusb0 is
    // preferred. The log calls verdict 1 unsafe and other values indeterminate.
    addOnce(order, UsbBackend::Libusb1);
    addOnce(order, UsbBackend::UsbDk);
    if (preferred)
        addOnce(order, *preferred);
    addOnce(order, UsbBackend::Libusb0);
    diagnostics::log(fmt::format(
        "usb_backend_order safety={} preferred=non_libusb0 active_backend={} order=libusb1_or_usbdk_then_fallback",
        filterChainVerdict == 1 ? "unsafe" : "indeterminate",
        preferred ? fmt::format("{}", static_cast<std::uint32_t>(*preferred)) : std::string("none")));
    return order;
}

void recordUsbBackendAttempt(std::vector<std::string>& attempts, UsbBackend backend, std::string_view outcome)
{
    attempts.push_back(fmt::format("{}:{}", usbBackendName(backend), outcome));
    diagnostics::log(fmt::format("usb_backend_attempt backend={} {}", usbBackendName(backend), outcome));
}

} // namespace capture
