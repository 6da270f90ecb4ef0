#pragma once
// The two usbmux endpoints of the device listing, played by simulated usbmuxd instances: the
// standard mux on a Unix socket named through USBMUXD_SOCKET_ADDRESS, and on request the capture
// mux on 127.0.0.1:37015 (only inside the tests' private network).
#include "sim/usbmux/SimulatedUsbmuxd.h"
#include "support/TempDir.h"

#include <memory>
#include <string>

namespace tavrin::test {

sim::SimulatedPhone phone(std::uint32_t deviceId, std::string udid, std::string name = "iPhone",
                          std::string productType = "iPhone14,2");

class UsbmuxTestbed {
public:
    UsbmuxTestbed();
    ~UsbmuxTestbed();

    sim::SimulatedUsbmuxd& standardMux() { return *standard_; }
    // Starts the capture mux; false when the fixed port is not available to the test.
    bool startCaptureMux();
    sim::SimulatedUsbmuxd& captureMux() { return *capture_; }
    // Points the standard mux's address at a path where nothing listens.
    void makeStandardMuxAbsent();

private:
    TempDir folder_;
    std::unique_ptr<sim::SimulatedUsbmuxd> standard_;
    std::unique_ptr<sim::SimulatedUsbmuxd> capture_;
};

} // namespace tavrin::test
