/*
 * Drives the im_* calls that take no session handle against scripted capture sessions, comparing
 * result codes, last error texts and stored settings. A test sets a CaptureScript where it needs
 * one, starts through the C interface, then inspects the session the factory created last. The
 * implicit settings sit in shared api state behind registryMutex and outlive a test, as the script
 * does, so the fixture resets both before each test. Error texts are compared in full, so
 * rewording one in the API breaks a test here.
 */
#include "ApiTestSupport.h"

#include "api/ApiState.h"
#include "sim/capture/ScriptedSessionFactory.h"

#include <limits>
#include <memory>
#include <vector>
#include <mutex>

namespace tavrin::test {
namespace {

using sim::CaptureScript;

class SingleSessionExports : public InitialisedCore {
protected:
    // The base set-up runs first, then the script and the stored settings go back to their
    // defaults. Without that, a test that leaves playAudio at 0 or a failing script behind could
    // change the outcome of the next one.
    void SetUp() override
    {
        InitialisedCore::SetUp();
        sim::setCaptureScript(CaptureScript{});
        std::lock_guard registry(api::apiState().registryMutex);
        api::apiState().implicitSettings = api::SessionSettings{};
    }

    // Returns a copy made while the lock is held, so callers can compare fields without holding
    // registryMutex themselves.
    static api::SessionSettings storedSettings()
    {
        std::lock_guard registry(api::apiState().registryMutex);
        return api::apiState().implicitSettings;
    }
};

// The size field has to be filled in before the call: im_get_capture_status compares it with the
// structure it knows and refuses a mismatch, as the 460 case below shows.
MirrorAbi::CaptureStatus emptyStatus()
{
    MirrorAbi::CaptureStatus status{};
    status.size = sizeof status;
    return status;
}

TEST_F(SingleSessionExports, OptionsAreCheckedFirstAndStoredBeforeTheUdid)
{
    // Read before and compared after, so sessions started by earlier tests do not matter.
    const std::size_t createdBefore = sim::scriptedSessionsCreated();
    auto options = defaultOptions();
    // Both arguments are bad in this call, the options by their size and the udid by being empty.
    // The error text names the options, which shows they are checked first.
    options.size = 40;
    EXPECT_EQ(im_start_capture_with_options(u"", &options), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"CaptureOptions 参数无效");
    options = defaultOptions();
    // Now the udid alone is bad. The call still fails, yet the limit of 30 is found in the stored
    // settings afterwards, so storing happens between the two checks and before a session is
    // created.
    options.renderFpsLimit = 30;
    EXPECT_EQ(im_start_capture_with_options(u"", &options), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"必须选择 iPhone");
    EXPECT_EQ(storedSettings().renderFpsLimit, 30u);
    EXPECT_EQ(sim::scriptedSessionsCreated(), createdBefore);
}

TEST_F(SingleSessionExports, StatusBeforeAnyStartIsIdleEvenUninitialised)
{
    // Reading the status and stopping both succeed on a core that is shut down, unlike the setters
    // and starts tested further down.
    im_shutdown();
    auto status = emptyStatus();
    // A value other than 0 shows that the call really writes the field; starting from 0, the check
    // would pass even if it were left untouched.
    status.state = 9;
    EXPECT_EQ(im_get_capture_status(&status), IM_RESULT_OK);
    EXPECT_EQ(status.state, 0u);
    EXPECT_EQ(status.version, 18u);
    EXPECT_EQ(std::u16string(status.message), u"等待设备");
    EXPECT_EQ(im_stop_capture(), IM_RESULT_OK);
    auto wrong = emptyStatus();
    wrong.size = 460;
    EXPECT_EQ(im_get_capture_status(&wrong), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"CaptureStatus 结构版本不匹配");
}

TEST_F(SingleSessionExports, PlayAudioArgumentDecidesForThisStartOnly)
{
    // The stored setting says off and the start argument says on. The session gets 1 while the
    // stored value stays 0, so the argument must never be written back.
    EXPECT_EQ(im_set_audio_enabled(0), IM_RESULT_OK);
    ASSERT_EQ(im_start_capture_ex(u"00008110-ABC", 1), IM_RESULT_OK) << testing::PrintToString(lastError());
    const auto session = sim::lastScriptedSession();
    EXPECT_EQ(session->settings().playAudio, 1);
    EXPECT_EQ(session->udid(), "00008110-ABC") << "the caller's letter case";
    EXPECT_EQ(storedSettings().playAudio, 0);
}

TEST_F(SingleSessionExports, StartReplacesStopKeepsAndAFailedStartLeavesNone)
{
    ASSERT_EQ(im_start_capture(u"phone-a"), IM_RESULT_OK);
    // Kept across the second start so that the stop count can be read once this session has been
    // replaced.
    const auto first = sim::lastScriptedSession();
    ASSERT_EQ(im_start_capture(u"phone-b"), IM_RESULT_OK);
    EXPECT_EQ(first->stopCalls(), 1u) << "the previous session is stopped";
    EXPECT_EQ(im_stop_capture(), IM_RESULT_OK);
    auto status = emptyStatus();
    ASSERT_EQ(im_get_capture_status(&status), IM_RESULT_OK);
    EXPECT_EQ(status.state, 6u) << "the stopped session stays readable";

    // A stopped session is still readable at this point. After the failed start the status falls
    // back to the idle text, so the old session must not reappear as the implicit one.
    CaptureScript failing;
    failing.startError = "no capture interface";
    sim::setCaptureScript(failing);
    EXPECT_EQ(im_start_capture(u"phone-c"), IM_RESULT_START_FAILED);
    // The text is a fixed prefix followed by the startError of the script.
    EXPECT_EQ(lastError(), u"USB 后端无法打开所选 iPhone：no capture interface");
    status = emptyStatus();
    ASSERT_EQ(im_get_capture_status(&status), IM_RESULT_OK);
    EXPECT_EQ(std::u16string(status.message), u"等待设备") << "no implicit session after a failed start";
}

// The stop result depends on the final state together with the failure stage and code. State 6
// without a failure is a success with an empty error text, state 7 with stage 8 is a failed
// restore, and state 6 with stage 8 and code -2108 gets a result of its own. The script's message
// is empty, so the expected texts come from the API.
TEST_F(SingleSessionExports, StopMapsTheUsbRestoreOutcome)
{
    struct Case {
        std::uint32_t state, stage;
        std::int32_t errorCode;
        std::int32_t expected;
        std::u16string expectedText;
    };
    const Case cases[] = {
        {6, 0, 0, IM_RESULT_OK, u""},
        {7, 8, -5, IM_RESULT_USB_RESTORE_FAILED, u"投屏停止时 USB 资源恢复失败"},
        {6, 8, -2108, IM_RESULT_USB_NORMAL_NOT_OBSERVED,
         u"Mirroring stopped and resources were released, but the normal Apple USB configuration was not observed"},
    };
    for (const auto& c : cases) {
        CaptureScript script;
        script.finalState = c.state;
        script.finalFailureStage = c.stage;
        script.finalErrorCode = c.errorCode;
        script.finalMessage = u"";
        sim::setCaptureScript(script);
        // This start must also succeed in the round after a failed stop, so a restore failure does
        // not block the next capture.
        ASSERT_EQ(im_start_capture(u"phone-a"), IM_RESULT_OK);
        EXPECT_EQ(im_stop_capture(), c.expected);
        EXPECT_EQ(lastError(), c.expectedText);
    }
}

TEST_F(SingleSessionExports, SettersCheckStoreAndForward)
{
    ASSERT_EQ(im_start_capture(u"phone-a"), IM_RESULT_OK);
    const auto session = sim::lastScriptedSession();
    EXPECT_EQ(im_set_audio_volume(0.25f), IM_RESULT_OK);
    EXPECT_FLOAT_EQ(session->settings().volume, 0.25f);
    EXPECT_EQ(im_set_video_preferences(800, 600, 30), IM_RESULT_OK);
    EXPECT_EQ(session->renderFpsLimit(), 30u);
    EXPECT_EQ(storedSettings().renderMaxWidth, 800u);
    EXPECT_EQ(im_set_image_adjustments(0.1f, 1, 1, 1), IM_RESULT_OK);
    EXPECT_FLOAT_EQ(storedSettings().brightness, 0.1f);
    EXPECT_EQ(im_set_preview_corner_profile(0.2f, 3), IM_RESULT_OK);

    // Lambdas without captures convert to plain function pointers, which lets calls with different
    // parameters share one table. The core is initialised and a session is running, so these rows
    // fail for their own reason, such as 121 being above the frame rate limit of 120.
    const std::pair<std::int32_t (*)(), std::u16string> refusals[] = {
        {[] { return im_set_audio_volume(1.5f); }, u"音量必须位于 0.0 到 1.0 之间"},
        {[] { return im_set_video_preferences(16, 0, 30); }, u"本地渲染尺寸或帧率参数无效"},
        {[] { return im_set_video_preferences(0, 0, 121); }, u"本地渲染尺寸或帧率参数无效"},
        {[] { return im_set_image_adjustments(0, 1, 1, 0.49f); }, u"Invalid image adjustments"},
        {[] { return im_set_image_adjustments(std::numeric_limits<float>::quiet_NaN(), 1, 1, 1); },
         u"Invalid image adjustments"},
        {[] { return im_set_preview_corner_profile(0.51f, 2); }, u"预览圆角参数无效"},
        {[] { return im_get_latest_video_timestamp(nullptr); }, u"视频时间戳指针无效"},
        {[] { return im_force_preview_refresh(); }, u"当前没有已连接的预览窗口"},
    };
    for (const auto& [call, text] : refusals) {
        // The rows need not share a result code, so the error text is what tells the refusals
        // apart.
        EXPECT_NE(call(), IM_RESULT_OK);
        EXPECT_EQ(lastError(), text);
    }

    // The arguments below are acceptable ones, so the missing initialisation is what gets them
    // refused.
    im_shutdown();
    const std::pair<std::int32_t (*)(), std::u16string> uninitialised[] = {
        {[] { return im_start_capture(u"phone-a"); }, u"核心尚未初始化"},
        {[] { return im_set_audio_enabled(1); }, u"核心尚未初始化"},
        {[] { return im_set_audio_volume(0.5f); }, u"核心尚未初始化"},
        {[] { return im_set_image_adjustments(0, 1, 1, 1); }, u"Core is not initialized"},
        {[] { return im_set_preview_corner_profile(0.2f, 2); }, u"核心尚未初始化"},
        {[] { return im_set_video_preferences(0, 0, 60); }, u"核心尚未初始化"},
    };
    for (const auto& [call, text] : uninitialised) {
        EXPECT_EQ(call(), IM_RESULT_NOT_INITIALIZED);
        EXPECT_EQ(lastError(), text);
    }
    // Kept out of the table because a lambda capturing this local would not convert to a function
    // pointer.
    std::int64_t timestamp = 5;
    EXPECT_EQ(im_get_latest_video_timestamp(&timestamp), IM_RESULT_NOT_INITIALIZED);
}

TEST_F(SingleSessionExports, CopiesOfTheImplicitSessionsFrame)
{
    MirrorAbi::VideoFrameInfo info{};
    info.size = sizeof info;
    std::uint32_t size = 0;
    EXPECT_EQ(im_copy_latest_video_frame(&info, nullptr, &size), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"当前没有投屏会话");
    // A width of 0 beside a height of 100 is refused although no session exists yet, so the
    // arguments are checked before the session is looked up.
    EXPECT_EQ(im_copy_latest_video_frame_scaled(&info, nullptr, &size, 0, 100), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"缩放视频帧参数无效");
    ASSERT_EQ(im_start_capture(u"phone-a"), IM_RESULT_OK);
    EXPECT_EQ(im_copy_latest_video_frame(&info, nullptr, &size), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"正在等待首个解码视频帧");

    media::DecodedFrame frame;
    frame.width = 64;
    frame.height = 32;
    frame.stride = 64;
    frame.timestamp = 7;
    // One and a half times the picture height: 64 * 32 = 2048 bytes plus 1024 more, the amount a
    // 4:2:0 layout takes.
    frame.bytes.assign(64 * 48, 128);
    sim::lastScriptedSession()->publishFrame(std::make_shared<const media::DecodedFrame>(frame));
    // A null buffer with size 0 asks for the space needed. The call reports the buffer as too
    // small and writes the byte count, here 64 * 32 * 4 = 8192, into size for the second call.
    EXPECT_EQ(im_copy_latest_video_frame(&info, nullptr, &size), IM_RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 64u * 32 * 4);
    std::vector<std::uint8_t> buffer(size);
    EXPECT_EQ(im_copy_latest_video_frame(&info, buffer.data(), &size), IM_RESULT_OK);
    EXPECT_EQ(info.timestamp, 7);
    // The variable still holds 8192 from the full-size copy, so it is cleared to ask again for the
    // scaled picture.
    size = 0;
    EXPECT_EQ(im_copy_latest_video_frame_scaled(&info, nullptr, &size, 32, 32), IM_RESULT_BUFFER_TOO_SMALL);
    // The requested size is a box to fit into, not the exact result. 64x32 in a 32x32 box is
    // halved to 32x16, which keeps the aspect ratio.
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.height, 16u);
    buffer.resize(size);
    EXPECT_EQ(im_copy_latest_video_frame_scaled(&info, buffer.data(), &size, 32, 32), IM_RESULT_OK);
}

} // namespace
} // namespace tavrin::test
