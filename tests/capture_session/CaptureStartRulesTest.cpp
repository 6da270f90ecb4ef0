// Start's rules over plain values: the backend order, the success counters, the USB capture
// token between holders, the display request and the settle delay.
#include "capture/UsbActivationSettle.h"
#include "capture/UsbBackendOrder.h"
#include "capture/UsbBackendSuccessCounts.h"
#include "capture/UsbCaptureToken.h"
#include "capture/UsbDisplayRequest.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using capture::UsbBackend;
using namespace std::chrono_literals;

// Counts recorded by a test are taken back when it ends, so tests stay independent.
class CountedSuccesses {
public:
    void record(UsbBackend backend, int times)
    {
        for (int i = 0; i < times; ++i) {
            capture::recordUsbBackendSuccess(backend);
            recorded_.push_back(backend);
        }
    }
    ~CountedSuccesses()
    {
        for (UsbBackend backend : recorded_)
            capture::revokeUsbBackendSuccess(backend);
    }

private:
    std::vector<UsbBackend> recorded_;
};

TEST(UsbBackendOrderTest, FollowsTheVerdictAndTheMostUsedBackend)
{
    tavrin::test::LogCapture::useTestLogFile();
    struct Case {
        int verdict;
        std::vector<std::pair<UsbBackend, int>> successes;
        std::vector<UsbBackend> order;
    };
    const std::vector<Case> cases = {
        {0, {}, {UsbBackend::Libusb0, UsbBackend::Libusb1, UsbBackend::UsbDk}},
        {0, {{UsbBackend::UsbDk, 2}, {UsbBackend::Libusb1, 1}}, {UsbBackend::UsbDk, UsbBackend::Libusb0, UsbBackend::Libusb1}},
        {0, {{UsbBackend::Libusb1, 1}, {UsbBackend::UsbDk, 1}}, {UsbBackend::Libusb1, UsbBackend::Libusb0, UsbBackend::UsbDk}},
        {1, {{UsbBackend::Libusb0, 3}}, {UsbBackend::Libusb1, UsbBackend::UsbDk, UsbBackend::Libusb0}},
        {2, {{UsbBackend::UsbDk, 1}}, {UsbBackend::Libusb1, UsbBackend::UsbDk, UsbBackend::Libusb0}},
    };
    for (const Case& c : cases) {
        CountedSuccesses counted;
        for (const auto& [backend, times] : c.successes)
            counted.record(backend, times);
        tavrin::test::LogCapture log;
        EXPECT_EQ(capture::usbBackendAttemptOrder(c.verdict, capture::preferredUsbBackend()), c.order)
            << "verdict " << c.verdict;
        EXPECT_EQ(log.linesContaining("usb_backend_order").size(), c.verdict == 0 ? 0u : 1u);
    }
    EXPECT_FALSE(capture::preferredUsbBackend().has_value());
}

TEST(UsbBackendOrderTest, OrderLineNamesTheSafetyAndTheActiveBackend)
{
    tavrin::test::LogCapture::useTestLogFile();
    CountedSuccesses counted;
    counted.record(UsbBackend::Libusb0, 1);
    tavrin::test::LogCapture log;
    capture::usbBackendAttemptOrder(1, capture::preferredUsbBackend());
    capture::usbBackendAttemptOrder(2, std::nullopt);
    EXPECT_EQ(log.linesContaining("usb_backend_order safety=unsafe preferred=non_libusb0 active_backend=2 "
                                  "order=libusb1_or_usbdk_then_fallback")
                  .size(),
              1u);
    EXPECT_EQ(log.linesContaining("safety=indeterminate preferred=non_libusb0 active_backend=none").size(), 1u);
}

TEST(UsbBackendSuccessCountsTest, RevokeNeverGoesBelowZeroAndUnknownIdsAreIgnored)
{
    capture::revokeUsbBackendSuccess(UsbBackend::Libusb1);
    capture::recordUsbBackendSuccess(static_cast<UsbBackend>(3));
    EXPECT_EQ(capture::usbBackendSuccessCounts(), (std::array<std::uint32_t, 3>{0, 0, 0}));
    capture::recordUsbBackendSuccess(UsbBackend::Libusb0);
    EXPECT_EQ(capture::preferredUsbBackend(), UsbBackend::Libusb0);
    capture::revokeUsbBackendSuccess(UsbBackend::Libusb0);
    EXPECT_FALSE(capture::preferredUsbBackend().has_value());
}

TEST(UsbCaptureTokenTest, ARefreshIsRefusedWhileACaptureHoldsItAndACaptureWaitsForARefresh)
{
    std::atomic<bool> capture{false};
    capture::acquireUsbCaptureToken(capture);
    capture::acquireUsbCaptureToken(capture); // already held: returns at once
    EXPECT_FALSE(capture::tryAcquireUsbTokenForRefresh());
    capture::releaseUsbTokenAfterRefresh(); // not the holder: nothing happens
    EXPECT_FALSE(capture::tryAcquireUsbTokenForRefresh());
    capture::releaseUsbCaptureToken(capture);
    capture::releaseUsbCaptureToken(capture);

    ASSERT_TRUE(capture::tryAcquireUsbTokenForRefresh());
    std::atomic<bool> waiter{false};
    auto started = std::async(std::launch::async, [&waiter] { capture::acquireUsbCaptureToken(waiter); });
    EXPECT_EQ(started.wait_for(50ms), std::future_status::timeout);
    capture::releaseUsbTokenAfterRefresh();
    EXPECT_EQ(started.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiter.load());
    capture::releaseUsbCaptureToken(waiter);
    ASSERT_TRUE(capture::tryAcquireUsbTokenForRefresh());
    capture::releaseUsbTokenAfterRefresh();
}

TEST(UsbCaptureTokenTest, EachReleaseLetsOneOfSeveralWaitersIn)
{
    std::atomic<bool> first{false};
    capture::acquireUsbCaptureToken(first);
    std::atomic<int> inside{0};
    std::array<std::atomic<bool>, 3> held{};
    std::vector<std::thread> waiters;
    for (auto& flag : held)
        waiters.emplace_back([&flag, &inside] {
            capture::acquireUsbCaptureToken(flag);
            ++inside;
        });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(inside.load(), 0);
    capture::releaseUsbCaptureToken(first);
    for (int expected = 1; expected <= 3; ++expected) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (inside.load() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(inside.load(), expected);
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(inside.load(), expected) << "one holder at a time";
        for (auto& flag : held)
            if (flag.load()) {
                capture::releaseUsbCaptureToken(flag);
                break;
            }
    }
    for (auto& thread : waiters)
        thread.join();
}

TEST(UsbDisplayRequestTest, SizesFollowTheModeAndThePanel)
{
    tavrin::test::LogCapture::useTestLogFile();
    struct Case {
        std::uint32_t mode, nativeWidth, nativeHeight, requestWidth, requestHeight;
        bool ipad;
        std::uint32_t width, height;
        bool valeria, stevenote;
    };
    const Case cases[] = {
        {0, 1179, 2556, 0, 0, false, 1179, 2556, true, false},
        {1, 2048, 2732, 0, 0, true, 4096, 4096, false, true},
        {1, 4200, 3000, 0, 0, true, 4200, 4200, false, true},
        {1, 1179, 2556, 0, 0, false, 2556, 2556, false, false},
        {1, 1179, 2556, 1920, 1080, false, 1920, 1920, false, false},
        {1, 2048, 2732, 1920, 1080, true, 1920, 1920, false, true},
        {2, 1179, 2556, 0, 0, false, 1565, 1565, false, false},
        {2, 2048, 2732, 800, 600, true, 1565, 1565, false, false},
        {7, 1179, 2556, 0, 0, false, 1206, 2622, false, false},
    };
    for (const Case& c : cases) {
        const auto request = capture::buildUsbDisplayRequest(c.mode, c.nativeWidth, c.nativeHeight, c.requestWidth,
                                                             c.requestHeight, c.ipad);
        EXPECT_EQ(request.config.displayWidth, c.width) << "mode " << c.mode;
        EXPECT_EQ(request.config.displayHeight, c.height) << "mode " << c.mode;
        EXPECT_EQ(request.config.valeria, c.valeria);
        EXPECT_EQ(request.config.stevenote, c.stevenote);
        EXPECT_EQ(request.config.frameRate, 60u);
        EXPECT_TRUE(request.config.audio);
        EXPECT_FALSE(request.config.nativeSize);
        EXPECT_FALSE(request.adaptive);
    }
}

TEST(UsbDisplayRequestTest, LogsTheRequestAndAnAdvancedSize)
{
    tavrin::test::LogCapture::useTestLogFile();
    tavrin::test::LogCapture log;
    capture::buildUsbDisplayRequest(1, 1179, 2556, 1920, 1080, false);
    capture::buildUsbDisplayRequest(9, 1179, 2556, 0, 0, false);
    EXPECT_EQ(log.linesContaining("advanced_usb_request=1920x1080").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_projection mode=airplay valeria=false native_size=false display_size=1920x1920 "
                                  "adaptive=false stevenote=false h264_444=false")
                  .size(),
              1u);
    EXPECT_EQ(log.linesContaining("usb_projection mode=vorsa").size(), 1u);
}

TEST(UsbActivationSettleTest, ParsesTheVariableLikeALeadingNumber)
{
    using capture::parseUsbActivationSettle;
    EXPECT_EQ(parseUsbActivationSettle(std::nullopt), 800ms);
    EXPECT_EQ(parseUsbActivationSettle("0"), std::nullopt);
    EXPECT_EQ(parseUsbActivationSettle("-5"), std::nullopt);
    EXPECT_EQ(parseUsbActivationSettle("fast"), std::nullopt);
    EXPECT_EQ(parseUsbActivationSettle(""), std::nullopt);
    EXPECT_EQ(parseUsbActivationSettle("25000"), 10000ms);
    EXPECT_EQ(parseUsbActivationSettle("99999999999999999999"), 10000ms);
    EXPECT_EQ(parseUsbActivationSettle("250ms"), 250ms);
    EXPECT_EQ(parseUsbActivationSettle("1"), 1ms);
}

} // namespace
