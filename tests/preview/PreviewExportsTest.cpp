/*
 * Calls the exported C functions against windows on a private X server and checks result codes,
 * error texts, screenshots and the number of previews a session holds. Sessions are scripted:
 * create opens one and publishes a frame, which a preview attached later shows. A window belongs
 * to one owner at a time, either a session handle or the implicit preview, and several tests move
 * windows between those owners. Each test starts the core in SetUp and shuts it down in TearDown,
 * while the X server is shared by the suite.
 */
#include "PreviewTestSupport.h"

#include "TavrinCore.h"
#include "api/ApiState.h"
#include "api/SessionRegistry.h"
#include "platform/environment.h"
#include "sim/capture/ScriptedSessionFactory.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;

// The exported functions take a window as a pointer-like type, but the value is the X11 window id
// itself and points to nothing.
IM_WINDOW asWindow(std::uintptr_t id)
{
    return reinterpret_cast<IM_WINDOW>(id);
}

// Returns a copy, so a text already taken stays as it was when a later exported call sets a new
// one.
std::u16string lastError()
{
    return im_last_error();
}

// An unknown handle also gives 0, so a count of 0 does not tell whether the session still exists.
// The session's preview mutex is held because other threads may attach or stop meanwhile.
std::size_t previewCount(std::uint64_t handle)
{
    const auto context = api::lookupSession(handle);
    if (!context)
        return 0;
    std::lock_guard lock(context->previewMutex);
    return context->previews.size();
}

class PreviewExports : public testing::Test {
protected:
    // Started once for the suite, so tests share one display but create their own windows on it.
    static void SetUpTestSuite() { server = new PrivateXServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // Skipping leaves SetUp before the core is initialised. GoogleTest still runs TearDown, so
        // im_shutdown has to cope with a core that was not started.
        if (!server->running())
            GTEST_SKIP() << "no private X server: " << server->failure();
        // The folder is a member of the fixture and so is new for each test, which keeps the logs
        // of different tests apart.
        platform::env::set("TAVRIN_LOG_FILE", (folder / "core.log").string());
        // Sets a default script again, so one installed by an earlier test does not carry over.
        sim::setCaptureScript(sim::CaptureScript{});
        ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    }
    void TearDown() override { im_shutdown(); }

    // A session showing one solid colour (grey level y).
    std::uint64_t create(const char16_t* udid, std::uint8_t y)
    {
        MirrorAbi::CaptureOptions options{};
        // The caller states the size of the structure it was built with.
        options.size = sizeof options;
        options.renderFpsLimit = 60;
        options.volume = 1;
        std::uint64_t handle = 0;
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed creation
        // is recorded and the code goes on.
        EXPECT_EQ(im_session_create(udid, &options, &handle), IM_RESULT_OK);
        // The last scripted session is the one created just above, so this has to run before
        // another session is created. Both chroma values are 128, which is neutral and leaves only
        // the grey level y.
        sim::lastScriptedSession()->publishFrame(
            std::make_shared<const media::DecodedFrame>(solidFrame(400, 400, y, 128, 128, 1, true)));
        return handle;
    }

    static PrivateXServer* server;
    TempDir folder;
};

PrivateXServer* PreviewExports::server = nullptr;

// Reads only the green channel, since all three are equal in grey, and allows 3 levels for colour
// conversion: 97 to 103 pass for 100. The point (200, 200) lies just outside the top-left quarter
// of a 400 by 400 window, where the red marker is.
bool showsGrey(const Screenshot& shot, int level)
{
    return std::abs(shot.at(200, 200)[1] - level) <= 3;
}

// The second attach of the same window must succeed and add no second entry to the session's
// previews.
TEST_F(PreviewExports, SameWindowTwiceReusesItsRenderer)
{
    TestWindow window(server->display(), 400, 400);
    const std::uint64_t handle = create(u"phone-a", 100);
    ASSERT_EQ(im_session_attach_preview(handle, asWindow(window.handle())), IM_RESULT_OK) << testing::PrintToString(lastError());
    // The returned screenshot is checked once more by the expectation, so the test does not rest
    // on the wait alone.
    EXPECT_TRUE(showsGrey(window.captureWhen([](const Screenshot& s) { return showsGrey(s, 100); }), 100));
    EXPECT_EQ(im_session_attach_preview(handle, asWindow(window.handle())), IM_RESULT_OK);
    EXPECT_EQ(previewCount(handle), 1u);
    EXPECT_EQ(im_session_force_preview_refresh(handle), IM_RESULT_OK);
}

// Attaching to b moves the shared window out of a, while the other window of a stays attached and
// usable. The two sessions show different greys, 100 and 200, so the screenshot proves whose
// picture the window now has.
TEST_F(PreviewExports, WindowTakenOverFromAnotherHandleLeavesItsOtherWindows)
{
    TestWindow shared(server->display(), 400, 400);
    TestWindow other(server->display(), 400, 400, false, 500);
    const std::uint64_t a = create(u"phone-a", 100);
    const std::uint64_t b = create(u"phone-b", 200);
    ASSERT_EQ(im_session_attach_preview(a, asWindow(shared.handle())), IM_RESULT_OK);
    ASSERT_EQ(im_session_attach_preview(a, asWindow(other.handle())), IM_RESULT_OK);
    ASSERT_EQ(im_session_attach_preview(b, asWindow(shared.handle())), IM_RESULT_OK);
    EXPECT_EQ(previewCount(a), 1u);
    EXPECT_EQ(previewCount(b), 1u);
    EXPECT_TRUE(showsGrey(shared.captureWhen([](const Screenshot& s) { return showsGrey(s, 200); }), 200));
    // After the takeover, a has no say over the shared window, and a rotation it asks for there is
    // refused instead of turning the picture of b.
    EXPECT_EQ(im_session_set_window_rotation(a, asWindow(shared.handle()), 1), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Unknown preview window");
    EXPECT_EQ(im_session_set_window_rotation(a, asWindow(other.handle()), 1), IM_RESULT_OK);
}

// The window goes from the implicit preview to the handle and back. After each move the former
// owner must report that it has nothing to refresh, which is a state and not an invalid argument.
TEST_F(PreviewExports, ImplicitPreviewAndHandlesTakeWindowsFromEachOther)
{
    TestWindow window(server->display(), 400, 400);
    TestWindow second(server->display(), 400, 400);
    const std::uint64_t handle = create(u"phone-a", 100);
    ASSERT_EQ(im_attach_preview_window(asWindow(window.handle())), IM_RESULT_OK) << testing::PrintToString(lastError());
    EXPECT_EQ(im_force_preview_refresh(), IM_RESULT_OK);
    ASSERT_EQ(im_session_attach_preview(handle, asWindow(window.handle())), IM_RESULT_OK);
    EXPECT_EQ(im_force_preview_refresh(), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"当前没有已连接的预览窗口");

    ASSERT_EQ(im_attach_preview_window(asWindow(window.handle())), IM_RESULT_OK);
    EXPECT_EQ(previewCount(handle), 0u);
    EXPECT_EQ(im_session_force_preview_refresh(handle), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"Session preview is detached");
    // The implicit preview has a single window, so attaching a second one replaces the first, as
    // the recorded window id shows.
    ASSERT_EQ(im_attach_preview_window(asWindow(second.handle())), IM_RESULT_OK);
    {
        // The registry mutex guards the field. The block ends before the next exported call, so
        // the test does not enter the core while holding the lock.
        std::lock_guard registry(api::apiState().registryMutex);
        EXPECT_EQ(api::apiState().implicitPreviewWindow, second.handle());
    }
    im_detach_preview_window();
    EXPECT_EQ(im_force_preview_refresh(), IM_RESULT_NOTHING_YET);
}

// Quarter turns count modulo 4: -1, 3 and 7 all mean three turns, and 4 means none. One clockwise
// turn takes the marker to the top right, the second to the bottom right and the third to the
// bottom left.
TEST_F(PreviewExports, RotationsCountBackwardsAndWrap)
{
    TestWindow window(server->display(), 1000, 1000);
    const std::uint64_t handle = create(u"phone-a", 128);
    ASSERT_EQ(im_session_attach_preview(handle, asWindow(window.handle())), IM_RESULT_OK);
    // The marker (the frame's top-left quarter, red) lands bottom left after three turns.
    const auto red = [](const Screenshot& s) {
        const auto& p = s.at(125, 875);
        return p[0] > 200 && p[1] < 60;
    };
    for (const std::int32_t turns : {-1, 3, 7}) {
        SCOPED_TRACE(turns);
        // Goes back to upright and waits until the marker has left the corner. Without this, a
        // picture left from the previous count would satisfy the next check at once, even if the
        // new rotation had done nothing.
        ASSERT_EQ(im_session_set_window_rotation(handle, asWindow(window.handle()), 0), IM_RESULT_OK);
        window.captureWhen([&](const Screenshot& s) { return !red(s); });
        ASSERT_EQ(im_session_set_window_rotation(handle, asWindow(window.handle()), turns), IM_RESULT_OK);
        const Screenshot shot = window.captureWhen(red);
        EXPECT_TRUE(red(shot)) << shot.at(125, 875)[0] << "," << shot.at(125, 875)[1] << " " << shot.at(125, 125)[0]
                               << "," << shot.at(875, 125)[0] << "," << shot.at(875, 875)[0];
    }
    // A full turn must bring the marker back to the top left. The window still shows three turns
    // at this point, so the check has a visible change to wait for.
    ASSERT_EQ(im_session_set_window_rotation(handle, asWindow(window.handle()), 4), IM_RESULT_OK);
    const auto upright = [](const Screenshot& s) {
        const auto& p = s.at(125, 125);
        return p[0] > 200 && p[1] < 60;
    };
    EXPECT_TRUE(upright(window.captureWhen(upright)));
}

// The accepted range is 0.1 to 1.0 with both ends included, and only a window made for composition
// takes an opacity.
TEST_F(PreviewExports, OpacityNeedsACompositionWindowAndALimit)
{
    TestWindow ordinary(server->display(), 200, 200);
    TestWindow composited(server->display(), 200, 200, true);
    const std::uint64_t handle = create(u"phone-a", 128);
    ASSERT_EQ(im_session_attach_preview(handle, asWindow(ordinary.handle())), IM_RESULT_OK);
    ASSERT_EQ(im_session_attach_preview(handle, asWindow(composited.handle())), IM_RESULT_OK)
        << testing::PrintToString(lastError());
    struct Case {
        std::uintptr_t window;
        float opacity;
        std::int32_t result;
        std::u16string text;
    };
    // The rows run in order on the same session. NaN compares false with both limits, so a plain
    // test for too small or too large would let it through. The fourth row has a valid opacity and
    // fails for its window alone. The two successes come after it and expect an empty text, which
    // shows that a successful call clears the error left by the row before.
    const Case cases[] = {
        {composited.handle(), 0.09f, IM_RESULT_INVALID_ARGUMENT, u"Invalid window opacity"},
        {composited.handle(), std::numeric_limits<float>::quiet_NaN(), IM_RESULT_INVALID_ARGUMENT,
         u"Invalid window opacity"},
        {composited.handle(), 1.01f, IM_RESULT_INVALID_ARGUMENT, u"Invalid window opacity"},
        {ordinary.handle(), 0.1f, IM_RESULT_INVALID_ARGUMENT, u"Unknown composition preview window"},
        {composited.handle(), 0.1f, IM_RESULT_OK, u""},
        {composited.handle(), 1.0f, IM_RESULT_OK, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        EXPECT_EQ(im_session_set_window_opacity(handle, asWindow(c.window), c.opacity), c.result);
        EXPECT_EQ(lastError(), c.text);
    }
}

TEST_F(PreviewExports, InvalidWindowsRecordsAndStatesAreRefused)
{
    TestWindow window(server->display(), 200, 200);
    const std::uint64_t handle = create(u"phone-a", 128);
    // An id for which this test creates no window, to go with the null window in the other row.
    const IM_WINDOW missing = asWindow(0x7FFFFFF);
    MirrorAbi::VideoOutputStatus status{};
    status.size = sizeof status;
    MirrorAbi::VideoOutputStatus wrongSize{};
    // Differs from the size of the structure, so the call must refuse the record.
    wrongSize.size = 60;
    struct Case {
        std::int32_t result;
        std::u16string text;
    };
    // The calls run one after another while the array is being built, so each row holds a result
    // and not a call still to be made. By the time the loop starts, only the text of the last call
    // is left in im_last_error.
    const Case cases[] = {
        {im_session_attach_preview(handle, nullptr), u"Invalid preview X11 window"},
        {im_session_attach_preview(handle, missing), u"Invalid preview X11 window"},
        {im_session_attach_preview(handle + 100, asWindow(window.handle())), u"Unknown session handle"},
        {im_session_get_video_output_status(handle, nullptr, &wrongSize), u"Invalid VideoOutputStatus"},
        {im_session_get_video_output_status(handle, missing, &status), u"Invalid preview X11 window"},
        {im_session_get_video_output_status(handle, asWindow(window.handle()), &status),
         u"Preview renderer is not attached"},
        {im_session_set_image_adjustments(handle, 0, 1, 1, 0.49f), u"Invalid image adjustments"},
        {im_session_set_image_adjustments(handle, std::numeric_limits<float>::quiet_NaN(), 1, 1, 1),
         u"Invalid image adjustments"},
        {im_session_set_corner_profile(handle, 0.6f, 2), u"Invalid corner profile"},
        {im_session_set_window_corner_profile(handle, asWindow(window.handle()), 0.2f, 2), u"Unknown preview window"},
        {im_session_force_preview_refresh(handle), u"Session preview is detached"},
        {im_attach_preview_window(nullptr), u"预览窗口句柄无效"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(cases[i].result, IM_RESULT_OK);
    }
    // Each call replaced the last error; check the texts in order by calling again.
    EXPECT_EQ(im_session_attach_preview(handle, nullptr), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Invalid preview X11 window");
    EXPECT_EQ(im_session_get_video_output_status(handle, asWindow(window.handle()), &status), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Preview renderer is not attached");
    EXPECT_EQ(im_session_set_image_adjustments(handle, 0, 1, 1, 0.49f), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Invalid image adjustments");
    // This is the one refusal checked here that is not an invalid argument: the handle is valid,
    // but no window is attached yet.
    EXPECT_EQ(im_session_force_preview_refresh(handle), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"Session preview is detached");

    // With no window, the renderer's fields are 0 and the decoder's are filled.
    ASSERT_EQ(im_session_set_pipeline_preferences(handle, 2, 1), IM_RESULT_OK);
    ASSERT_EQ(im_session_get_video_output_status(handle, nullptr, &status), IM_RESULT_OK);
    EXPECT_EQ(status.version, 18u);
    EXPECT_EQ(status.displayColorMode, 0u);
    // Echoes the 2 passed as the first preference just above, which shows that the session's
    // settings are reported even without a renderer.
    EXPECT_EQ(status.requestedDecoderPolicy, 2u);

    ASSERT_EQ(im_session_attach_preview(handle, asWindow(window.handle())), IM_RESULT_OK);
    // Drawing happens on another thread, so the colour fields are meaningful only after a frame
    // has been classified. The loop asks again until then and leaves the last answer in status for
    // the checks below.
    ASSERT_TRUE(waitUntil([&] {
        im_session_get_video_output_status(handle, asWindow(window.handle()), &status);
        return status.frameClassified == 1;
    }));
    EXPECT_EQ(status.displayColorMode, 1u) << "this desktop's monitors read as SDR";
    EXPECT_EQ(status.hdrFrame, 0u);
    EXPECT_EQ(status.colorOutput, 1u);

    // Stopping already makes the handle unknown to attach, before it is destroyed. The same call
    // is repeated after im_session_destroy and must give the same answer.
    EXPECT_EQ(im_session_stop(handle), IM_RESULT_OK);
    EXPECT_EQ(previewCount(handle), 0u) << "stop destroys the previews";
    EXPECT_EQ(im_session_attach_preview(handle, asWindow(window.handle())), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Unknown session handle");
    im_session_destroy(handle);
    EXPECT_EQ(im_session_attach_preview(handle, asWindow(window.handle())), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Unknown session handle");
}

// Without a started core, attach and refresh both answer that it is not initialised. After a
// restart, refresh answers that there is nothing yet, so the window attached before the shutdown
// was not kept.
TEST_F(PreviewExports, ImplicitPreviewNeedsAnInitialisedCore)
{
    TestWindow window(server->display(), 200, 200);
    im_shutdown();
    EXPECT_EQ(im_attach_preview_window(asWindow(window.handle())), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(lastError(), u"核心尚未初始化");
    EXPECT_EQ(im_force_preview_refresh(), IM_RESULT_NOT_INITIALIZED);
    // Starts the core again for the second half; the fixture's TearDown then shuts down the one
    // started last.
    ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    ASSERT_EQ(im_attach_preview_window(asWindow(window.handle())), IM_RESULT_OK);
    im_shutdown(); // destroys the implicit preview with everything else
    ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    EXPECT_EQ(im_force_preview_refresh(), IM_RESULT_NOTHING_YET);
}

// A render thread draws while one thread stops the session and another attaches windows.
TEST_F(PreviewExports, StopAndAttachRaceTheRenderThreadWithoutDeadlock)
{
    TestWindow first(server->display(), 200, 200);
    TestWindow second(server->display(), 200, 200);
    // Each round uses a new session on the same two windows, so a window still held by a stopped
    // session would affect the next round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t handle = create(u"phone-race", 90);
        // Keeps the session object itself, because the feeder goes on publishing frames after
        // im_session_stop has made the handle unknown.
        const auto session = sim::lastScriptedSession();
        ASSERT_EQ(im_session_attach_preview(handle, asWindow(first.handle())), IM_RESULT_OK);
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            // Starts at 2 because create has already published a frame numbered 1.
            for (std::int64_t t = 2; !done; ++t) {
                session->publishFrame(
                    std::make_shared<const media::DecodedFrame>(solidFrame(200, 200, 90, 128, 128, t)));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::thread attacher([&] {
            for (int i = 0; i < 5; ++i) {
                // Switches between the windows, starting with the second. The results are ignored
                // on purpose: once the stop has gone through, these calls are expected to be
                // refused.
                im_session_attach_preview(handle, asWindow((i % 2 ? first : second).handle()));
                im_session_force_preview_refresh(handle);
            }
        });
        // Gives the feeder and the attacher time to get going, about ten frames at one every 2 ms,
        // so the stop meets work in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::thread stopper([&] { im_session_stop(handle); });
        {
            // Covers all three joins. A deadlock would otherwise hang the test run with no hint of
            // where it happened.
            Watchdog watch(60s, "the stop racing the attaches and the render thread");
            stopper.join();
            attacher.join();
            // Set after the stop and the attaches have finished, so frames keep arriving during
            // the whole race. It has to come before the feeder is joined, because the feeder's
            // loop ends only on this flag.
            done = true;
            feeder.join();
        }
        // No attach may leave a preview behind on the stopped session, whichever thread came
        // first.
        EXPECT_EQ(previewCount(handle), 0u);
        im_session_destroy(handle);
    }
}

} // namespace
} // namespace tavrin::test
