#include "transport/UsbRuntimeProbe.h"

#include "transport/LibusbContext.h"
#include "transport/UsbError.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <iostream>
#include <stdexcept>

namespace {

using transport::UsbRuntimeProbe;

class ScriptedSource final : public transport::UsbRuntimeProbeSource {
public:
    enum class Failure { None, StdException, Other };

    Failure readFailure = Failure::None;
    Failure probeFailure = Failure::None;
    bool probed = false;

    void readRuntime(UsbRuntimeProbe& probe) override
    {
        probe.libusbVersionKnown = 1;
        probe.libusbVersion = "1.0.26.11724";
        fail(readFailure, "version unreadable");
    }
    void probe(UsbRuntimeProbe& probe) override
    {
        probed = true;
        probe.appleDeviceCount = 2;
        fail(probeFailure, "libusb_init failed: LIBUSB_ERROR_OTHER (-99)");
    }

private:
    static void fail(Failure failure, const char* text)
    {
        if (failure == Failure::StdException)
            throw std::runtime_error(text);
        if (failure == Failure::Other)
            throw 42;
    }
};

TEST(UsbRuntimeProbeTest, WithoutContextsOnlyTheRuntimeIsRead)
{
    ScriptedSource source;
    const auto probe = transport::runUsbRuntimeProbe(source, false);
    EXPECT_FALSE(source.probed);
    EXPECT_EQ(probe.libusbVersion, "1.0.26.11724");
    EXPECT_EQ(probe.appleDeviceCount, 0u);
    EXPECT_EQ(probe.error, "");
}

TEST(UsbRuntimeProbeTest, AFailureKeepsWhatWasFilledAndTellsWhy)
{
    ScriptedSource source;
    source.probeFailure = ScriptedSource::Failure::StdException;
    const auto probe = transport::runUsbRuntimeProbe(source, true);
    EXPECT_EQ(probe.libusbVersionKnown, 1);
    EXPECT_EQ(probe.appleDeviceCount, 2u);
    EXPECT_EQ(probe.error, "libusb_init failed: LIBUSB_ERROR_OTHER (-99)");
}

TEST(UsbRuntimeProbeTest, AnyOtherExceptionIsNamedAsUnknown)
{
    ScriptedSource source;
    source.readFailure = ScriptedSource::Failure::Other;
    const auto probe = transport::runUsbRuntimeProbe(source, true);
    EXPECT_FALSE(source.probed);
    EXPECT_EQ(probe.error, "unknown USB runtime probe failure");
}

TEST(UsbRuntimeProbeTest, ReportsTheMachinesLibusbVersionAndNoUsbDk)
{
    const auto probe = transport::probeUsbRuntime();
    const libusb_version* version = libusb_get_version();
    ASSERT_EQ(probe.libusbVersionKnown, 1);
    EXPECT_EQ(probe.libusbVersion,
              fmt::format("{}.{}.{}.{}", version->major, version->minor, version->micro, version->nano));
    EXPECT_EQ(probe.usbDkHelperFound, 0);
    EXPECT_EQ(probe.usbDkAttempted, 0);
    EXPECT_EQ(probe.defaultContextReady, 0);
    EXPECT_EQ(probe.error, "");
    std::cout << "libusb version of this machine: " << probe.libusbVersion << '\n';
    ::testing::Test::RecordProperty("libusb_version", probe.libusbVersion);
}

TEST(LibusbContextTest, TheUsbDkBackendIsUnavailableAndLeavesNoContext)
{
    try {
        transport::LibusbContext context(true);
        FAIL() << "a UsbDk context was created";
    } catch (const transport::UsbError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("libusb UsbDk backend failed: ", 0), 0u) << error.what();
        EXPECT_LT(error.code(), 0);
    } catch (const std::exception& error) {
        // Without any USB stack the context itself cannot be created.
        EXPECT_EQ(std::string(error.what()).rfind("libusb_init failed: ", 0), 0u) << error.what();
    }
}

} // namespace
