#include "transport/LibusbContext.h"

#include "transport/UsbError.h"

namespace transport {

LibusbContext::LibusbContext(bool useUsbDk)
{
    libusb_context* created = nullptr;
    if (const int result = libusb_init(&created); result != 0)
        throw UsbError("libusb_init", result);
    if (useUsbDk) {
        // Builds without the UsbDk backend (every Linux build) refuse the option.
        if (const int result = libusb_set_option(created, LIBUSB_OPTION_USE_USBDK); result != 0) {
            libusb_exit(created);
            throw UsbError("libusb UsbDk backend", result);
        }
        useUsbDk_ = true;
    }
    context_ = created;
}

LibusbContext::~LibusbContext()
{
    if (context_ != nullptr)
        libusb_exit(context_);
}

} // namespace transport
