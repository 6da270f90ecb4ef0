/*
 * Runs the real preview renderer against windows on a private X server and judges it by
 * screenshots and its count of presented frames. Each test publishes a frame to the feed, attaches
 * a renderer to a test window, changes a setting and waits until the screen shows the result. The
 * server is shared by the whole suite, while the feed, windows and renderers belong to one test.
 * Rendering goes on in a thread of its own, so checks wait for a condition, or sleep for a fixed
 * time when they expect nothing to happen.
 */
#include "FakeDisplay.h"
#include "PreviewTestSupport.h"

#include "media/PreviewRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

using tavrin::test::FrameFeed;
using tavrin::test::Screenshot;
using tavrin::test::TestWindow;

namespace {

// Window property that marks a window as full screen. The renderer looks it up by name, so the two
// spellings must agree.
constexpr const char* fullScreen = "TavrinFullScreen";

class PreviewOnXServer : public testing::Test {
protected:
    // One server serves all tests of the suite, which saves starting one for each test.
    static void SetUpTestSuite() { server = new tavrin::test::PrivateXServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // Without a server the tests are skipped rather than failed, so the suite can run on
        // machines that cannot start one.
        if (!server->running())
            GTEST_SKIP() << "no private X server: " << server->failure();
    }

    // The renderer gets only the window's handle, not ownership. Tests declare the window first,
    // so that the renderer is destroyed before it.
    std::unique_ptr<media::PreviewRenderer> attach(TestWindow& window)
    {
        return std::make_unique<media::PreviewRenderer>(window.handle(), feed.source());
    }

    // Waits for a new present after a change, then for the screen to show it.
    Screenshot settle(media::PreviewRenderer& renderer, TestWindow& window,
                      const std::function<bool(const Screenshot&)>& done)
    {
        // The count is read after the caller's change, so the wait is for a present later than
        // this point. Its result is not checked; callers assert on the returned shot instead.
        const std::uint64_t before = renderer.renderedFrames();
        tavrin::test::waitUntil([&] { return renderer.renderedFrames() > before; });
        return window.captureWhen(done);
    }

    static tavrin::test::PrivateXServer* server;
    FrameFeed feed;
};

tavrin::test::PrivateXServer* PreviewOnXServer::server = nullptr;

bool near(int value, int expected, int tolerance = 2)
{
    return std::abs(value - expected) <= tolerance;
}

// The wide margins accept rounding in the colour conversion and some blending from scaling.
bool isRed(const tavrin::test::Pixel& p)
{
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

TEST_F(PreviewOnXServer, PhoneFrameIsPillarboxedAtTheFittedGeometry)
{
    TestWindow window(server->display(), 1000, 1000);
    // Luma 128 with both chroma values at the neutral 128 gives a mid grey. The sixth argument is
    // the timestamp, which tells one frame from the next.
    feed.publish(tavrin::test::solidFrame(1170, 2532, 128, 128, 128, 1));
    auto renderer = attach(window);
    const Screenshot shot = window.captureWhen([](const Screenshot& s) { return s.litColumns(500).first > 0; });
    const auto [first, last] = shot.litColumns(500);
    // 1170 × 2532 in 1000 × 1000: 462 wide, 1000 high, centred.
    EXPECT_TRUE(near(first, 269)) << first;
    // The last lit column is inclusive: 269 + 462 - 1 = 730.
    EXPECT_TRUE(near(last, 730)) << last;
    const auto [top, bottom] = shot.litRows(500);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 999);
    EXPECT_TRUE(near(shot.at(500, 500)[0], 128, 3)) << shot.at(500, 500)[0];
}

TEST_F(PreviewOnXServer, EachRotationTurnsThePictureClockwise)
{
    TestWindow window(server->display(), 1000, 1000);
    // The final true adds the red marker that shows which way the picture is turned.
    feed.publish(tavrin::test::solidFrame(1170, 2532, 128, 128, 128, 1, true));
    auto renderer = attach(window);
    struct Case {
        std::uint32_t rotation;
        bool portrait;
        int markerX;
        int markerY;
    };
    // The marker covers the frame's top-left quarter; probe near its middle after the turn.
    for (const Case c : {Case{0, true, 269 + 58, 125}, Case{1, false, 875, 269 + 58}, Case{2, true, 730 - 58, 875},
                         Case{3, false, 125, 730 - 58}, Case{static_cast<std::uint32_t>(-1), false, 125, 730 - 58},
                         Case{7, false, 125, 730 - 58}}) {
        // The probe lies an eighth of the picture in from two edges: 462 / 8 ≈ 58 and 1000 / 8 =
        // 125. One clockwise turn takes the top-left corner to the top right, so (327, 125)
        // becomes (1000 - 125, 269 + 58) = (875, 327). The words -1 and 7 must land where 3 does.
        SCOPED_TRACE(static_cast<std::int32_t>(c.rotation));
        renderer->setRotation(c.rotation);
        const Screenshot shot = settle(*renderer, window, [&](const Screenshot& s) {
            return isRed(s.at(std::uint32_t(c.markerX), std::uint32_t(c.markerY)));
        });
        EXPECT_TRUE(isRed(shot.at(std::uint32_t(c.markerX), std::uint32_t(c.markerY))));
        if (c.portrait) {
            const auto [first, last] = shot.litColumns(500);
            EXPECT_TRUE(near(first, 269) && near(last, 730)) << first << ".." << last;
        } else {
            // After an odd number of turns the picture lies on its side, so the bars move to the
            // top and bottom and the full width is lit.
            const auto [top, bottom] = shot.litRows(500);
            EXPECT_TRUE(near(top, 269) && near(bottom, 730)) << top << ".." << bottom;
            const auto [first, last] = shot.litColumns(500);
            EXPECT_EQ(first, 0);
            EXPECT_EQ(last, 999);
        }
    }
}

TEST_F(PreviewOnXServer, CornersAreRoundedUnlessTheWindowIsFullScreen)
{
    TestWindow window(server->display(), 800, 800);
    // Frame and window have the same size, so there are no bars and dark pixels near a corner can
    // come only from the rounding.
    feed.publish(tavrin::test::solidFrame(800, 800, 200, 128, 128, 1));
    auto renderer = attach(window);
    Screenshot shot = window.captureWhen([](const Screenshot& s) { return !s.dark(400, 400); });
    EXPECT_TRUE(shot.dark(2, 2));
    EXPECT_TRUE(shot.dark(797, 797));
    EXPECT_FALSE(shot.dark(400, 2)) << "edges between the corners stay lit";

    window.setProperty(fullScreen);
    // Setting a property publishes no new frame, so a redraw has to be asked for.
    renderer->requestRefresh();
    shot = settle(*renderer, window, [](const Screenshot& s) { return !s.dark(2, 2); });
    EXPECT_FALSE(shot.dark(2, 2));
    EXPECT_FALSE(shot.dark(797, 797));

    window.removeProperty(fullScreen);
    // The property is removed first, so the radius alone decides. The corners were lit already,
    // and it is the wait for a new present in settle that ties this shot to the new profile.
    renderer->setCornerProfile(0, 2.36f);
    shot = settle(*renderer, window, [](const Screenshot& s) { return !s.dark(2, 2); });
    EXPECT_FALSE(shot.dark(2, 2)) << "a radius of 0 draws no corners";

    renderer->setCornerProfile(0.7f, 12); // stored as 0.5 and 8: the corners reach the middle of each side
    shot = settle(*renderer, window, [](const Screenshot& s) { return s.dark(20, 20); });
    EXPECT_TRUE(shot.dark(20, 20));
    // With a radius of 400 a circular corner would leave (60, 60) dark, as it is 340 from the
    // corner's centre both ways and 340² + 340² exceeds 400². It is lit because the high second
    // value makes the corner squarer.
    EXPECT_FALSE(shot.dark(60, 60));
    EXPECT_FALSE(shot.dark(400, 400));
}

TEST_F(PreviewOnXServer, AdjustmentsChangeThePixelsAsTheArithmeticSays)
{
    TestWindow window(server->display(), 400, 400);
    feed.publish(tavrin::test::solidFrame(400, 400, 128, 128, 128, 1));
    auto renderer = attach(window);
    // Makes sure the unadjusted picture is on screen before the first setting changes.
    window.captureWhen([](const Screenshot& s) { return !s.dark(200, 200); });
    struct Case {
        float brightness, contrast, saturation, gamma;
        double expected; // 0..1 for every channel of a grey of 128/255
    };
    const double grey = 128.0 / 255.0;
    // Brightness is added, contrast scales around 0.5 and gamma is applied as the power 1 / gamma:
    // a gamma of 2 gives √0.502 = 0.708, or 181. A gamma of 0 counts as 0.01, hence the power 100.
    // Results outside 0..1 are clamped, as the last two cases show.
    for (const Case c : {Case{0, 1, 1, 1, grey}, Case{0.1f, 1, 1, 1, grey + 0.1}, Case{0, 0, 1, 1, 0.5},
                         Case{0, 2, 1, 1, (grey - 0.5) * 2 + 0.5}, Case{0, 1, 1, 2, std::pow(grey, 0.5)},
                         Case{0, 1, 1, 0, std::pow(grey, 100.0)}, Case{-1, 1, 1, 1, 0}, Case{1, 1, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.brightness << " " << c.contrast << " " << c.gamma);
        renderer->setImageAdjustments(c.brightness, c.contrast, c.saturation, c.gamma);
        const int expected = int(std::lround(c.expected * 255));
        const Screenshot shot = settle(*renderer, window, [&](const Screenshot& s) {
            // One channel is enough, because a grey stays grey under these settings.
            return near(s.at(200, 200)[1], expected, 2);
        });
        EXPECT_TRUE(near(shot.at(200, 200)[1], expected, 2)) << shot.at(200, 200)[1] << " vs " << expected;
    }

    // Saturation 0 leaves the luminance in every channel: full-range BT.709 (76, 85, 255) is
    // R 1 (clamped), G 0.0966, B 0, so L = 0.2126 + 0.7152 × 0.0966 = 0.2817.
    feed.publish(tavrin::test::solidFrame(400, 400, 76, 85, 255, 2)); // red
    renderer->setImageAdjustments(0, 1, 0, 1);
    // Waits for this grey itself: the white of the last case is grey too, and on a busy machine
    // it can still be on the screen when the first shot is taken.
    const Screenshot shot = settle(*renderer, window, [](const Screenshot& s) {
        const auto& p = s.at(200, 200);
        return near(p[0], 72, 2) && near(p[1], 72, 2) && near(p[2], 72, 2);
    });
    const auto& p = shot.at(200, 200);
    EXPECT_TRUE(near(p[0], 72, 2) && near(p[1], 72, 2) && near(p[2], 72, 2)) << p[0] << "," << p[1] << "," << p[2];
}

TEST_F(PreviewOnXServer, OpacityChangesNothingInAnOrdinaryWindow)
{
    TestWindow window(server->display(), 300, 300);
    feed.publish(tavrin::test::solidFrame(300, 300, 128, 128, 128, 1));
    auto renderer = attach(window);
    const Screenshot before = window.captureWhen([](const Screenshot& s) { return !s.dark(150, 150); });
    renderer->setOpacity(0.2f);
    renderer->requestRefresh();
    // No change is expected, so the condition accepts any shot and the new present is what counts.
    // Blended over black, an opacity of 0.2 would turn 128 into about 26.
    const Screenshot after = settle(*renderer, window, [](const Screenshot&) { return true; });
    EXPECT_EQ(before.at(150, 150), after.at(150, 150));
}

TEST_F(PreviewOnXServer, ClearShowsBlackUntilAFrameComesAgain)
{
    TestWindow window(server->display(), 300, 300);
    const auto frame = tavrin::test::solidFrame(300, 300, 128, 128, 128, 1);
    feed.publish(frame);
    auto renderer = attach(window);
    window.captureWhen([](const Screenshot& s) { return !s.dark(150, 150); });
    // The frame is withdrawn before the clear is requested; left in the feed, it could be drawn
    // again and hide the black.
    feed.withdraw();
    renderer->requestClear();
    Screenshot shot = window.captureWhen([](const Screenshot& s) { return s.dark(150, 150); });
    EXPECT_TRUE(shot.dark(150, 150));
    // Its timestamp is still 1, so drawing it shows that a clear also forgets which frame was
    // shown last.
    feed.publish(frame); // the same picture as before the clear is drawn again
    shot = window.captureWhen([](const Screenshot& s) { return !s.dark(150, 150); });
    EXPECT_FALSE(shot.dark(150, 150));
}

TEST_F(PreviewOnXServer, ResizedWindowIsDrawnAgainAtItsNewSize)
{
    TestWindow window(server->display(), 1000, 1000);
    feed.publish(tavrin::test::solidFrame(1170, 2532, 128, 128, 128, 1));
    auto renderer = attach(window);
    window.captureWhen([](const Screenshot& s) { return s.litColumns(500).first > 0; });
    // No new frame is published, so the redraw must come from the size change. The height still
    // limits the scale: 462 wide, (500 - 462) / 2 = 19 on the left and 19 + 462 - 1 = 480 as the
    // last column.
    window.resize(500, 1000);
    const Screenshot shot = window.captureWhen([](const Screenshot& s) { return near(s.litColumns(500).first, 19); });
    const auto [first, last] = shot.litColumns(500);
    EXPECT_TRUE(near(first, 19)) << first;
    EXPECT_TRUE(near(last, 480)) << last;
}

TEST_F(PreviewOnXServer, RenderSizeLimitShadesSmallerAndScalesUp)
{
    TestWindow window(server->display(), 1000, 1000);
    feed.publish(tavrin::test::solidFrame(1170, 2532, 128, 128, 128, 1, true));
    auto renderer = attach(window);
    // For this upright frame the limit allows 320 rows, so it is shaded at about 148 × 320 and
    // then enlarged to the usual 462 × 1000. The edges get one more pixel of tolerance for that.
    renderer->setRenderSizeLimit(320, 180);
    const Screenshot shot = settle(*renderer, window, [](const Screenshot& s) { return isRed(s.at(327, 125)); });
    EXPECT_TRUE(isRed(shot.at(327, 125))) << "the marker stays at the top left";
    // The mirrored position is tested too, as the extra scaling pass must not turn the picture
    // upside down.
    EXPECT_FALSE(isRed(shot.at(327, 875)));
    const auto [first, last] = shot.litColumns(500);
    EXPECT_TRUE(near(first, 269, 3) && near(last, 730, 3)) << first << ".." << last;
}

TEST_F(PreviewOnXServer, FrameWithAShortStrideIsRefusedAndTheNextIsDrawn)
{
    TestWindow window(server->display(), 300, 300);
    auto broken = tavrin::test::solidFrame(300, 300, 128, 128, 128, 1);
    // A row of 300 pixels cannot fit in 100 bytes, so reading by this stride would mix up rows.
    broken.stride = 100;
    feed.publish(broken);
    auto renderer = attach(window);
    // A refusal gives no signal to wait for, so the test allows some time and then checks that
    // nothing was presented.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(renderer->renderedFrames(), 0u);
    // The new timestamp makes this a different frame, and drawing it shows that the render thread
    // outlived the refusal.
    feed.publish(tavrin::test::solidFrame(300, 300, 128, 128, 128, 2));
    EXPECT_TRUE(tavrin::test::waitUntil([&] { return renderer->renderedFrames() > 0; }));
}

TEST_F(PreviewOnXServer, SameFrameIsDrawnOnceAndTimestampZeroIsNoFrame)
{
    TestWindow window(server->display(), 200, 200);
    // Timestamp 0 stands for no frame, so this picture must not be presented although its pixels
    // are valid.
    feed.publish(tavrin::test::solidFrame(200, 200, 128, 128, 128, 0));
    auto renderer = attach(window);
    renderer->setRenderFpsLimit(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(renderer->renderedFrames(), 0u);
    feed.publish(tavrin::test::solidFrame(200, 200, 128, 128, 128, 5));
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return renderer->renderedFrames() >= 1; }));
    // The feed still offers timestamp 5 during this pause, and the count must stay at 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(renderer->renderedFrames(), 1u);
}

TEST_F(PreviewOnXServer, DestroyedWindowEndsTheRenderThread)
{
    auto window = std::make_unique<TestWindow>(server->display(), 200, 200);
    feed.publish(tavrin::test::solidFrame(200, 200, 128, 128, 128, 1));
    auto renderer = attach(*window);
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return renderer->renderedFrames() >= 1; }));
    window->destroy();
    // Gives the render thread time to run into the missing window before it is asked to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto started = std::chrono::steady_clock::now();
    // The time limit catches a destructor that hangs on a render thread still waiting for the
    // destroyed window.
    renderer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(PreviewOnXServer, AttachingToAMissingWindowThrows)
{
    EXPECT_THROW(media::PreviewRenderer(0x7FFFFFF, feed.source()), std::runtime_error);
    // A renderer made without a window accepts settings and reports zeros, so callers need no
    // special case before attaching.
    media::PreviewRenderer empty;
    empty.setOpacity(0.5f);
    const auto status = empty.outputStatus();
    EXPECT_EQ(status.monitorAdvancedColor, 0);
    EXPECT_EQ(status.colorOutputPreference, 0);
}

TEST_F(PreviewOnXServer, SystemMonitorsReadAsSdrAndFakeHdrMonitorsFallBackOnThisSurface)
{
    TestWindow window(server->display(), 200, 200);
    auto frame = tavrin::test::solidFrame(200, 200, 128, 128, 128, 1);
    frame.color.transfer = media::TransferFunction::Pq;
    feed.publish(frame);
    {
        // The inner scope ends this renderer before the second one attaches to the same window.
        auto renderer = attach(window);
        ASSERT_TRUE(tavrin::test::waitUntil([&] { return renderer->renderedFrames() >= 1; }));
        const auto status = renderer->outputStatus();
        EXPECT_EQ(status.monitorAdvancedColor, 1);
        EXPECT_EQ(status.sourceHdr, 1);
        EXPECT_EQ(status.hdrOutputActive, 0);
    }
    // Declared before the renderer because SharedMonitors is built from this object, which has to
    // stay alive as long as the renderer uses it.
    tavrin::test::FakeMonitors monitors;
    monitors.setColor(1, platform::AdvancedColor::Hdr);
    media::PreviewRenderer renderer(window.handle(), feed.source(),
                                    std::make_unique<tavrin::test::SharedMonitors>(monitors));
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return renderer.renderedFrames() >= 1; }));
    const auto status = renderer.outputStatus();
    EXPECT_EQ(status.monitorAdvancedColor, 2);
    // This desktop's surfaces offer no scRGB: the output stays SDR and the picture is tone-mapped.
    EXPECT_EQ(status.hdrOutputActive, 0);
    EXPECT_EQ(status.hdrEndToEnd, 0);
}

} // namespace
