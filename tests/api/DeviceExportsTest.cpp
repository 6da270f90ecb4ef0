/*
 * Drives the exported device calls against a simulated usbmuxd and checks the return code, the
 * last error text and the filled records. The fixture brings the core up, starts the mux on a
 * socket inside the test folder and publishes its address through an environment variable, so a
 * refresh finds phones 3 and 4. The mux's listDevices counter is the main evidence: if it stays
 * the same across a call, the answer came from a kept list or the call was refused before any
 * query. Several tests shut the core down themselves to check what the exports answer afterwards.
 */
#include "ApiTestSupport.h"

#include "capture/UsbCaptureToken.h"
#include "sim/capture/ScriptedSessionFactory.h"
#include "sim/usbmux/SimulatedUsbmuxd.h"
#include "transport/UsbmuxEndpoint.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrin::test {
namespace {

// The name is derived from the id, so id 3 gives "Phone 3", which the first test reads back.
// Fields not set here keep the values SimulatedPhone starts with.
sim::SimulatedPhone phone(std::uint32_t deviceId, std::string udid, std::string productType)
{
    sim::SimulatedPhone simulated;
    simulated.deviceId = deviceId;
    simulated.udid = std::move(udid);
    simulated.productType = std::move(productType);
    simulated.deviceName = "Phone " + std::to_string(deviceId);
    return simulated;
}

class DeviceExports : public InitialisedCore {
protected:
    void SetUp() override
    {
        InitialisedCore::SetUp();
        // The folder is inherited from the base fixture, so the base SetUp has to run before this
        // line.
        mux = std::make_unique<sim::SimulatedUsbmuxd>(platform::socket::Endpoint::unixPath((folder / "usbmuxd").string()));
        // Must be set before the first refresh, which finds the simulated mux through this
        // variable.
        platform::env::set(transport::UsbmuxdSocketAddressVariable, mux->socketAddress());
        mux->setPhones({phone(3, "00008110-000A1B2C3D4E", "iPhone15,2"), phone(4, "00008120-FFEE", "iPhone16,1")});
    }
    void TearDown() override
    {
        // The core goes down while the mux still answers and the variable still points at it.
        // Unsetting the variable last keeps a later test in the same process from picking up the
        // address of a mux that is gone.
        InitialisedCore::TearDown();
        mux.reset();
        platform::env::unset(transport::UsbmuxdSocketAddressVariable);
    }

    // A missing log gives an empty string, which then shows up as a failed find in the caller
    // rather than as an error here.
    std::string logText()
    {
        std::ifstream file(folder / "core.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::unique_ptr<sim::SimulatedUsbmuxd> mux;
};

TEST_F(DeviceExports, SizeQueryThenFillGivesTheSameListWithoutProbingAgain)
{
    std::uint32_t count = 0;
    // A null buffer with count 0 is a pure size query: it succeeds and writes the number of phones
    // into count.
    ASSERT_EQ(im_refresh_devices_ex(nullptr, &count, 0), IM_RESULT_OK);
    EXPECT_EQ(count, 2u);
    // Taken after the size query, so the equality check below proves that the fill was served from
    // the list already fetched.
    const auto listed = mux->counters().listDevices;

    std::vector<MirrorAbi::DeviceInfo> devices(2);
    // The filler makes bytes the export never wrote visible. The first UDID has 21 characters, so
    // udid[127] can only read 0 if the whole entry was cleared first.
    std::memset(devices.data(), 0xCD, devices.size() * sizeof(MirrorAbi::DeviceInfo));
    // The last argument is 1 here and 0 in the size query; the log lines checked at the end show
    // the difference as metadata=true and metadata=false.
    ASSERT_EQ(im_refresh_devices_ex(devices.data(), &count, 1), IM_RESULT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(mux->counters().listDevices, listed);
    const auto& first = devices[0];
    EXPECT_EQ(first.size, 1184u);
    EXPECT_EQ(first.version, 18u);
    EXPECT_EQ(first.muxDeviceId, 3u);
    EXPECT_EQ(first.productId, 0x12A8u);
    EXPECT_EQ(first.state, 4u);
    EXPECT_EQ(first.usbConnected, 1u);
    EXPECT_EQ(first.pairRecordPresent, 1u);
    EXPECT_EQ(first.lockdownAccessible, 1u);
    EXPECT_EQ(std::u16string(first.udid), u"00008110-000A1B2C3D4E");
    EXPECT_EQ(std::u16string(first.name), u"Phone 3");
    EXPECT_EQ(std::u16string(first.productType), u"iPhone15,2");
    EXPECT_EQ(std::u16string(first.osVersion), u"17.4");
    EXPECT_EQ(std::u16string(first.connectionType), u"USB");
    EXPECT_FALSE(std::u16string(first.status).empty());
    EXPECT_EQ(first.udid[127], 0) << "each entry is zeroed before it is filled";
    EXPECT_EQ(std::u16string(devices[1].udid), u"00008120-FFEE");

    im_shutdown();
    const std::string log = logText();
    EXPECT_NE(log.find("event=refresh count=2 elapsed_ms="), std::string::npos);
    EXPECT_NE(log.find(" buffer_query=true metadata=false"), std::string::npos);
    EXPECT_NE(log.find(" buffer_query=false metadata=true"), std::string::npos);
}

TEST_F(DeviceExports, TooSmallBufferKeepsTheListForTheRetry)
{
    std::vector<MirrorAbi::DeviceInfo> devices(2);
    std::uint32_t count = 1;
    // One slot for two phones: the call is refused, yet count is raised from 1 to 2 so the caller
    // knows how much to allocate.
    EXPECT_EQ(im_refresh_devices(devices.data(), &count), IM_RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(lastError(), u"设备列表缓冲区不足");
    // The phone disappears between the two calls. A retry that asked the mux again would report 1,
    // so the 2 below can only come from the kept list.
    mux->removePhone("00008120-FFEE");
    count = 2;
    ASSERT_EQ(im_refresh_devices(devices.data(), &count), IM_RESULT_OK);
    EXPECT_EQ(count, 2u) << "the list of the first call";
    // Success clears the text left by the refused call.
    EXPECT_EQ(lastError(), u"");
    // The successful fill used up the kept list, so this call asks the mux again and no longer
    // sees the removed phone.
    ASSERT_EQ(im_refresh_devices(devices.data(), &count), IM_RESULT_OK);
    EXPECT_EQ(count, 1u) << "a fresh list once the pending one was collected";
}

TEST_F(DeviceExports, TheListIsPendingOnlyForTheThreadThatQueried)
{
    std::uint32_t count = 0;
    ASSERT_EQ(im_refresh_devices(nullptr, &count), IM_RESULT_OK);
    const auto listed = mux->counters().listDevices;
    // The other thread offers room for both phones, which would be enough to collect the pending
    // list if it were shared. The counter grows instead, so that thread made its own query.
    std::thread other([&] {
        std::vector<MirrorAbi::DeviceInfo> devices(2);
        std::uint32_t capacity = 2;
        EXPECT_EQ(im_refresh_devices(devices.data(), &capacity), IM_RESULT_OK);
    });
    other.join();
    EXPECT_GT(mux->counters().listDevices, listed);
}

TEST_F(DeviceExports, RefreshIsSkippedWhileACaptureHoldsTheUsbToken)
{
    capture::acquireUsbTokenForCapture();
    // 99 is a marker: the skipped refresh must leave the caller's count as it was, unlike the
    // too-small case, which rewrites it.
    std::uint32_t count = 99;
    const auto listed = mux->counters().listDevices;
    EXPECT_EQ(im_refresh_devices(nullptr, &count), IM_RESULT_USB_SWITCH_IN_PROGRESS);
    EXPECT_EQ(lastError(), u"Apple USB 配置正在切换；本次设备刷新已跳过");
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(mux->counters().listDevices, listed);
    // The checks above are EXPECT, so a failed one still reaches this release; a token left held
    // would make the next refresh refuse as well.
    capture::releaseUsbTokenAfterCapture();
    EXPECT_EQ(im_refresh_devices(nullptr, &count), IM_RESULT_OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(DeviceExports, RefusalsBeforeAnyProbing)
{
    EXPECT_EQ(im_refresh_devices_ex(nullptr, nullptr, 0), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"count 不能为空");
    im_shutdown();
    std::uint32_t count = 5;
    EXPECT_EQ(im_refresh_devices(nullptr, &count), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(lastError(), u"核心尚未初始化");
    // Neither the null count nor the call after shutdown got as far as the mux.
    EXPECT_EQ(mux->counters().listDevices, 0u);
}

TEST_F(DeviceExports, ProductTypeSeenByTheRefreshReachesTheNextSession)
{
    sim::setCaptureScript(sim::CaptureScript{});
    std::uint32_t count = 0;
    ASSERT_EQ(im_refresh_devices(nullptr, &count), IM_RESULT_OK);
    const auto options = defaultOptions();
    std::uint64_t handle = 0;
    // The mux reports this UDID with capital letters and the session asks for it in lower case, so
    // the product type has to be found regardless of case.
    ASSERT_EQ(im_session_create(u"00008110-000a1b2c3d4e", &options, &handle), IM_RESULT_OK);
    EXPECT_EQ(sim::lastScriptedSession()->productType(), u"iPhone15,2");
    // A UDID that no refresh has seen is still accepted; the session merely gets an empty product
    // type.
    ASSERT_EQ(im_session_create(u"unknown-phone", &options, &handle), IM_RESULT_OK);
    EXPECT_EQ(sim::lastScriptedSession()->productType(), u"");
}

TEST_F(DeviceExports, Libusb0CheckRefusesBadArgumentsAndAnswersForAnAbsentPhone)
{
    EXPECT_EQ(im_is_libusb0_device_available(u"x", nullptr), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"available cannot be null");
    std::int32_t available = 7;
    EXPECT_EQ(im_is_libusb0_device_available(u"", &available), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"udid cannot be empty");
    // The marker 7 became 0 although the call was refused, so the output is cleared before the
    // UDID is checked.
    EXPECT_EQ(available, 0);
    // A high surrogate must be followed by a low one; here an ordinary letter follows, so the text
    // has no UTF-8 form.
    const char16_t unpaired[] = {0xD800, u'a', 0};
    EXPECT_EQ(im_is_libusb0_device_available(unpaired, &available), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"udid could not be converted to UTF-8");
    // Set back to 7 because the refusals left 0 there; otherwise the next zero would prove
    // nothing.
    available = 7;
    // No USB device exists here; without a USB file system libusb-0.1 cannot even list busses,
    // which the export reports as a probe failure.
    const std::int32_t result = im_is_libusb0_device_available(u"00008110-000A1B2C3D4E", &available);
    EXPECT_EQ(available, 0);
    if (result == IM_RESULT_OK)
        EXPECT_EQ(lastError(), u"");
    else {
        EXPECT_EQ(result, IM_RESULT_INTERNAL);
        // A search that may only match at position 0 is a "starts with" test; the rest of the text
        // depends on the machine.
        EXPECT_EQ(lastError().rfind(u"libusb0 device probe failed: ", 0), 0u);
    }
    im_shutdown();
    EXPECT_EQ(im_is_libusb0_device_available(u"00008110-000A1B2C3D4E", &available), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(lastError(), u"core is not initialized");
}

TEST_F(DeviceExports, EnvironmentReportFillsTheRecord)
{
    MirrorAbi::EnvironmentInfo info;
    std::memset(&info, 0xCD, sizeof info);
    // The size field is checked against the layout the core expects, and 1135 is refused before
    // the record counts as usable.
    info.size = 1135;
    EXPECT_EQ(im_get_environment(&info), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"EnvironmentInfo 结构版本不匹配");
    EXPECT_EQ(im_get_environment(nullptr), IM_RESULT_INVALID_ARGUMENT);

    info.size = sizeof info;
    ASSERT_EQ(im_get_environment(&info), IM_RESULT_OK);
    EXPECT_EQ(lastError(), u"");
    EXPECT_EQ(info.version, 18u);
    EXPECT_EQ(info.standardMux, 1u) << "the simulated usbmuxd answers";
    // The record was filled with 0xCD, so each zero here was written by the call and is not a
    // leftover.
    EXPECT_EQ(info.appleUsbDeviceCount, 0u);
    EXPECT_EQ(info.usbDkAvailable, 0u);
    EXPECT_EQ(info.libusbDeviceCount, 0u);
    EXPECT_EQ(info.usbDkProbed, 0u);
    EXPECT_EQ(info.libusbEnumerationAvailable, 0u);
    // Loading the library and being able to enumerate with it are reported separately: the runtime
    // is loaded while enumeration is unavailable.
    EXPECT_EQ(info.libusbRuntimeLoaded, 1u);
    EXPECT_EQ(std::u16string(info.libusbVersion).rfind(u"1.", 0), 0u);
    const std::u16string diagnostic(info.diagnostic);
    EXPECT_NE(diagnostic.find(u"Apple 配对通道可用"), std::u16string::npos);

    im_shutdown();
    EXPECT_EQ(im_get_environment(&info), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(lastError(), u"核心尚未初始化");
}

} // namespace
} // namespace tavrin::test
