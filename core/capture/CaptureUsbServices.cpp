/*
 * Answers questions about a wired phone: the filter-chain check hands on another module's result,
 * while the two usbmux lookups share one search over both ports. Each lookup passes a lambda that
 * judges a whole listing, and its true ends the search. Nothing is kept between calls, so an
 * answer reflects only the listings fetched during that call.
 */
#include "capture/CaptureUsbServices.h"

#include "device/AppleFilterChain.h"
#include "transport/SerialNormalization.h"
#include "transport/UsbmuxClient.h"
#include "transport/UsbmuxEndpoint.h"

#include <vector>

namespace capture {
namespace {

// Asks the usbmux service on the standard port, then on the capture port, until `found` accepts
// a listing. A port that is silent for 250 ms or fails its listing is passed over.
template <typename Found>
bool searchUsbmuxListings(Found&& found)
{
    for (const std::uint16_t port : {transport::StandardUsbmuxPort, transport::CaptureUsbmuxPort}) {
        if (!transport::probeUsbmuxPort(port, 250))
            continue;
        // The try covers the connection, the listing and `found`, so a std::exception on the first
        // port still leaves the second to be asked.
        try {
            transport::UsbmuxClient client(port);
            if (found(transport::usbmuxListDevices(client)))
                return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

} // namespace

FilterChainCheck machineFilterChainPreflight(std::string_view udid)
{
    const transport::FilterChainVerdict verdict = transport::inspectAppleFilterChain(udid);
    return FilterChainCheck{verdict.verdict, verdict.diagnostic};
}

std::uint16_t usbmuxProductIdHint(std::string_view udid)
{
    std::uint16_t productId = 0;
    searchUsbmuxListings([&](const std::vector<transport::UsbmuxDevice>& devices) {
        for (const transport::UsbmuxDevice& device : devices) {
            // The range is checked before the narrowing cast, since 65536 would become 0, the
            // value for "not listed". A matching phone with such an id does not end the search.
            if (transport::serialsMatch(device.serialNumber, udid) && device.productId >= 1
                && device.productId <= 65535) {
                productId = static_cast<std::uint16_t>(device.productId);
                return true;
            }
        }
        return false;
    });
    return productId;
}

bool isUsbmuxDevicePresent(std::string_view serial)
{
    // Returns before any port is probed.
    if (serial.empty())
        return false;
    return searchUsbmuxListings([&](const std::vector<transport::UsbmuxDevice>& devices) {
        return transport::findUsbmuxUsbDevice(devices, serial);
    });
}

} // namespace capture
