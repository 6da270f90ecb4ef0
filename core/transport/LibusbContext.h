#pragma once
// Owner of one libusb-1.0 context, optionally on libusb's UsbDk backend.
#include <libusb.h>

namespace transport {

class LibusbContext {
public:
    explicit LibusbContext(bool useUsbDk);
    ~LibusbContext();
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* context() const { return context_; }
    bool useUsbDk() const { return useUsbDk_; }

private:
    libusb_context* context_ = nullptr;
    bool useUsbDk_ = false;
};

} // namespace transport
