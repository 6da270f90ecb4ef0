#include "WiredCaptureFixture.h"
#include "media/FrameGeometry.h"
#include "media/Nv12ScaledCopy.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using capture::CaptureSessionState;
using tavrin::test::WiredCaptureTest;

capture::CaptureUsbServices simulatedServices()
{
    capture::CaptureUsbServices services;
    services.filterChainPreflight = [](std::string_view) { return capture::FilterChainCheck{2, "test"}; };
    services.activateViaSwitchTool = [](const transport::UsbCaptureTarget&) { return false; };
    services.productIdHint = [](std::string_view) -> std::uint16_t { return 0; };
    return services;
}

bool reaches(capture::CaptureSession& session, CaptureSessionState state, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (session.status().state == static_cast<std::uint32_t>(state))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// A decoded frame is published while the session keeps streaming; the limit leaves room for a
// sanitizer's slowdown of the first decode.
bool publishesAFrame(capture::CaptureSession& session, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (session.latestFrame())
            return session.status().state == static_cast<std::uint32_t>(CaptureSessionState::Streaming);
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(WiredCaptureTest, AStopRacingTheRunThreadEndsCleanly)
{
    // Stops at once, and at several points of the set-up: every one must end stopped or cancelled.
    for (const auto delay : {0ms, 5ms, 40ms, 150ms}) {
        SCOPED_TRACE(delay.count());
        startCapture(tavrin::test::capturePhoneOptions());
        std::this_thread::sleep_for(delay);
        session_->stop();
        const capture::CaptureSessionStatus status = session_->status();
        EXPECT_EQ(status.state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
        EXPECT_TRUE(status.message == u"投屏已停止" || status.message == u"投屏已取消"
                    || status.failureKind == static_cast<std::uint32_t>(capture::CaptureFailureKind::UsbConnection));
        EXPECT_FALSE(session_->holdsUsbToken());
        TearDown();
        SetUp();
    }
}

TEST_F(WiredCaptureTest, TwoSessionsStreamAtOnce)
{
    tavrin::sim::StreamPhoneEndpoint secondEndpoint(tavrin::test::capturePhoneOptions(), 60.0);
    tavrin::sim::UsbPhoneOptions secondOptions;
    secondOptions.serial = "00008120-0016AA0E1E92C01E";
    secondOptions.port = 2;
    secondOptions.reEnumerationAbsence = 300ms;
    tavrin::sim::SimulatedUsbPhone& secondPhone = bus_->attachPhone(secondOptions);
    secondPhone.setBulkEndpointHandler(secondEndpoint);

    startCapture(tavrin::test::capturePhoneOptions());
    auto second = std::make_shared<capture::CaptureSession>(secondPhone.serial(), capture::CaptureSessionSettings{},
                                                            u"iPhone16,1", simulatedServices());
    second->start();
    ASSERT_TRUE(reaches(*session_, CaptureSessionState::Streaming, 20s));
    ASSERT_TRUE(reaches(*second, CaptureSessionState::Streaming, 20s));
    EXPECT_TRUE(publishesAFrame(*session_, 10s));
    EXPECT_TRUE(publishesAFrame(*second, 10s));

    {
        tavrin::test::Watchdog watch(60s, "two sessions stopping at once");
        std::jthread stopper([&] { second->stop(); });
        session_->stop();
        stopper.join();
    }
    EXPECT_EQ(session_->status().state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
    EXPECT_EQ(second->status().state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
    EXPECT_EQ(second->status().message, u"投屏已停止");
    second.reset();
}

// Decoded frames hold the decoder's own pictures: copies taken on other threads while the session
// stops and its decoder goes must read pictures nobody writes any more (ThreadSanitizer runs this).
TEST_F(WiredCaptureTest, FramesCopiedWhileTheSessionStopsStayReadable)
{
    startCapture(tavrin::test::capturePhoneOptions());
    ASSERT_TRUE(reaches(*session_, CaptureSessionState::Streaming, 20s));
    ASSERT_TRUE(publishesAFrame(*session_, 10s));
    const auto first = session_->latestFrame();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->held.owner) << "the decoder's picture is kept, not copied";

    std::atomic<bool> stopped{false};
    std::atomic<int> copies{0}, failures{0};
    std::vector<std::jthread> copiers;
    std::shared_ptr<capture::CaptureSession> session = session_;
    for (int n = 0; n < 3; ++n)
        copiers.emplace_back([&, session] {
            std::vector<std::uint8_t> copy;
            std::shared_ptr<const media::DecodedFrame> frame;
            // Copies go on while the session stops, then a few more of the last frame taken.
            for (int afterStop = 0; afterStop < 20;) {
                if (stopped.load())
                    ++afterStop;
                else
                    frame = session->latestFrame();
                if (!frame)
                    continue;
                const std::uint32_t width = frame->width & ~1u, height = frame->height & ~1u;
                copy.resize(*media::nv12FrameSize(width, height));
                if (!media::copyFrameToNv12(*frame, copy, width, height))
                    ++failures;
                ++copies;
            }
        });
    {
        tavrin::test::Watchdog watch(60s, "a session stopping while its frames are copied");
        std::this_thread::sleep_for(50ms);
        session_->stop();
        stopped = true;
        session.reset();
        session_.reset();
        copiers.clear();
    }
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
