#include "SimulatedPhoneFixture.h"

#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <future>

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;

// The child inherits this process's environment, and with it the USB emulation.
class ChildProcessTest : public SimulatedPhoneTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChildProcessTest, AChildClaimsKicksAndExchangesBytes)
{
    auto& phone = attachCapturePhone();
    auto child = std::async(std::launch::async, [&] {
        return runChildProgram({TRANSPORT_USB_CHILD, GetParam(), phone.serial(), "child hello"});
    });
    EXPECT_EQ(phone.stream().takeHostBytes(11, 5s), bytesOf("child hello"));
    phone.stream().pushDeviceBytes(bytesOf("phone to child"));
    ASSERT_EQ(child.wait_for(10s), std::future_status::ready);
    const ChildResult result = child.get();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "phone to child");
    EXPECT_EQ(phone.kicks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ChildProcessTest, ::testing::Values("libusb1", "libusb0"));

} // namespace
} // namespace tavrin::test
