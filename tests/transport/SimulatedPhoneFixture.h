#pragma once
// A simulated USB bus per test, and helpers shared by the transport tests that drive real
// libusb against it.
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/phone_usb/SimulatedUsbBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

class SimulatedPhoneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    sim::SimulatedUsbPhone& attachPhone(const sim::UsbPhoneOptions& options = {});
    sim::SimulatedUsbPhone& attachCapturePhone(sim::UsbPhoneOptions options = {});
    sim::SimulatedUsbPhone& attachPhoneAt(std::string serial, std::uint8_t port, bool captureMode = false);

    std::unique_ptr<sim::SimulatedUsbBus> bus_;
};

std::vector<std::uint8_t> bytesOf(std::string_view text);

// The message of what the call throws, or "no failure".
template <typename Call>
std::string failureOf(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

} // namespace tavrin::test
