/*
 * Covers the life of a session through the exports: creation and its refusals, one wired session
 * per device, settings, status, stop, destroy and shutdown. A script set beforehand decides how
 * the simulated capture starts and ends, and the scripted object then shows what the core passed
 * on or how often it was stopped. Stop and destroy are separate steps: a stopped session can still
 * be asked for its status and still occupies its device until it is destroyed. Shutdown ends both
 * at once.
 */
#include "ApiTestSupport.h"

#include "api/ApiState.h"
#include "sim/capture/ScriptedSessionFactory.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tavrin::test {
namespace {

using sim::CaptureScript;

class SessionExports : public InitialisedCore {
protected:
    void SetUp() override
    {
        InitialisedCore::SetUp();
        // Replaces any script an earlier test left behind, such as one that makes the start fail.
        sim::setCaptureScript(CaptureScript{});
    }

    // Uses EXPECT because a fatal assertion cannot return from a function that has a result. After
    // a failure it prints the error text and returns whatever handle the export wrote.
    std::uint64_t create(const char16_t* udid = u"00008110-ABCDEF")
    {
        const auto options = defaultOptions();
        std::uint64_t handle = 0;
        EXPECT_EQ(im_session_create(udid, &options, &handle), IM_RESULT_OK) << ::testing::PrintToString(lastError());
        return handle;
    }
};

TEST_F(SessionExports, CreateRefusesInvalidOptionsWithoutTouchingTheHandle)
{
    // A plain function pointer is enough, since none of the lambdas below captures anything.
    struct Case {
        const char* name;
        void (*change)(MirrorAbi::CaptureOptions&);
    };
    // Each row breaks one rule in options that are otherwise valid. Sizes 47 and 49 are both
    // refused, so a larger structure is no better than a shorter one. Width and height go
    // together: one without the other is refused, as is a pair below the minimum. NaN needs its
    // own row because it compares false with everything, so a test for "below 0 or above 1" alone
    // would let it through.
    const Case cases[] = {
        {"size 47", [](MirrorAbi::CaptureOptions& o) { o.size = 47; }},
        {"size 49", [](MirrorAbi::CaptureOptions& o) { o.size = 49; }},
        {"render 15x15", [](MirrorAbi::CaptureOptions& o) { o.renderMaxWidth = o.renderMaxHeight = 15; }},
        {"render 16x0", [](MirrorAbi::CaptureOptions& o) { o.renderMaxWidth = 16; }},
        {"fps 121", [](MirrorAbi::CaptureOptions& o) { o.renderFpsLimit = 121; }},
        {"volume 1.0001", [](MirrorAbi::CaptureOptions& o) { o.volume = 1.0001f; }},
        {"volume NaN", [](MirrorAbi::CaptureOptions& o) { o.volume = std::nanf(""); }},
        {"usb request 0x16", [](MirrorAbi::CaptureOptions& o) { o.usbRequestHeight = 16; }},
        {"projection mode 3", [](MirrorAbi::CaptureOptions& o) { o.usbProjectionMode = 3; }},
        {"decoder policy 3", [](MirrorAbi::CaptureOptions& o) { o.decoderPolicy = 3; }},
        {"colour policy 3", [](MirrorAbi::CaptureOptions& o) { o.colorPolicy = 3; }},
    };
    for (const auto& c : cases) {
        // Fresh defaults for each row, so that one broken field cannot hide behind another.
        auto options = defaultOptions();
        c.change(options);
        // An invalid request must leave the marker 777 in place. A busy device or a failed start,
        // by contrast, writes 0 into the handle.
        std::uint64_t handle = 777;
        EXPECT_EQ(im_session_create(u"udid", &options, &handle), IM_RESULT_INVALID_ARGUMENT) << c.name;
        EXPECT_EQ(handle, 777u) << c.name;
        EXPECT_EQ(lastError(), u"Invalid multi-device session options") << c.name;
    }
    const auto options = defaultOptions();
    std::uint64_t handle = 777;
    EXPECT_EQ(im_session_create(nullptr, &options, &handle), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(im_session_create(u"", &options, &handle), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(im_session_create(u"udid", nullptr, &handle), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(im_session_create(u"udid", &options, nullptr), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(handle, 777u);
    // The refusals come before any session object is built.
    EXPECT_EQ(sim::scriptedSessionsCreated(), 0u);
}

TEST_F(SessionExports, CreateHandsTheSettingsAndCachedProductTypeToTheSession)
{
    {
        // Seeds the cache directly, with the key in lower case, as the lookup expects it. The
        // block ends before im_session_create so that the mutex is free when that call reads the
        // same map.
        auto& state = api::apiState();
        std::lock_guard lock(state.productTypeMutex);
        state.productTypes["00008110-abcdef"] = u"iPhone15,2";
    }
    auto options = defaultOptions();
    options.renderMaxWidth = 640;
    options.renderMaxHeight = 480;
    // Any odd value would do here: 7 has to arrive in the session settings as 1.
    options.playAudio = 7;
    options.volume = 0.25f;
    options.usbRequestWidth = 1170;
    options.usbRequestHeight = 2532;
    options.usbProjectionMode = 1;
    options.decoderPolicy = 2;
    options.colorPolicy = 0;
    std::uint64_t handle = 0;
    ASSERT_EQ(im_session_create(u"00008110-ABCDEF", &options, &handle), IM_RESULT_OK);
    // The first handle is 1, which leaves 0 free for the creations that fail.
    EXPECT_EQ(handle, 1u);
    const auto session = sim::lastScriptedSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->udid(), "00008110-ABCDEF"); // the caller's letter case
    EXPECT_EQ(session->productType(), u"iPhone15,2");
    const auto settings = session->settings();
    EXPECT_EQ(settings.renderMaxWidth, 640u);
    EXPECT_EQ(settings.playAudio, 1);
    EXPECT_FLOAT_EQ(settings.volume, 0.25f);
    EXPECT_EQ(settings.usbRequestHeight, 2532u);
    EXPECT_EQ(settings.usbProjectionMode, 1u);
    EXPECT_EQ(settings.decoderPolicy, 2);
    EXPECT_EQ(settings.colorPolicy, 0);
    // Not among the options changed above; the session must begin with neutral contrast.
    EXPECT_FLOAT_EQ(settings.contrast, 1.0f);
}

TEST_F(SessionExports, OneWiredSessionPerDeviceWhateverTheLetterCase)
{
    const std::uint64_t first = create(u"00008110-abcDEF");
    const auto options = defaultOptions();
    // Set to 5 so that the 0 written for a busy device is visible.
    std::uint64_t second = 5;
    EXPECT_EQ(im_session_create(u"00008110-ABCdef", &options, &second), IM_RESULT_DEVICE_BUSY);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(lastError(), u"A wired capture session for this device already exists or is still stopping");
    EXPECT_EQ(im_session_stop(first), IM_RESULT_OK);
    // Stopping does not free the device: the stopped session keeps its claim until
    // im_session_destroy runs below.
    EXPECT_EQ(im_session_create(u"00008110-ABCDEF", &options, &second), IM_RESULT_DEVICE_BUSY);
    // The whole UDID is compared, so a longer one that begins the same way counts as another
    // device.
    EXPECT_EQ(im_session_create(u"00008110-ABCDEF-other", &options, &second), IM_RESULT_OK);
    im_session_destroy(first);
    EXPECT_EQ(im_session_create(u"00008110-ABCDEF", &options, &second), IM_RESULT_OK);
    // The handle of the destroyed session is not given out again.
    EXPECT_GT(second, first);
}

TEST_F(SessionExports, FailedStartReportsTheCauseAndFreesTheDevice)
{
    CaptureScript failing;
    failing.startError = "no USB backend could open the phone";
    sim::setCaptureScript(failing);
    const auto options = defaultOptions();
    std::uint64_t handle = 9;
    EXPECT_EQ(im_session_create(u"phone", &options, &handle), IM_RESULT_START_FAILED);
    EXPECT_EQ(handle, 0u);
    // The text is a fixed opening followed by the cause reported by the capture.
    EXPECT_EQ(lastError(), u"Could not create device session: no USB backend could open the phone");
    sim::setCaptureScript(CaptureScript{});
    // No handle was returned, so the caller has nothing to destroy; the failed start itself must
    // have released the device. The other letter case shows that it is the same claim.
    EXPECT_EQ(im_session_create(u"PHONE", &options, &handle), IM_RESULT_OK);
}

TEST_F(SessionExports, NotInitialisedAfterShutdownAndHandlesNeverComeBack)
{
    const std::uint64_t before = create();
    // This reference keeps the object alive, so its stop count can still be read after the
    // shutdown has dropped the session.
    const auto session = sim::lastScriptedSession();
    im_shutdown();
    EXPECT_EQ(session->stopCalls(), 1u);
    MirrorAbi::CaptureStatus status{};
    status.size = sizeof status;
    // Status looks the handle up and reports it as unknown even when the core is down, whereas
    // creation below reports that the core is not initialised.
    EXPECT_EQ(im_session_get_status(before, &status), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Unknown session handle");
    const auto options = defaultOptions();
    std::uint64_t handle = 3;
    EXPECT_EQ(im_session_create(u"00008110-ABCDEF", &options, &handle), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(lastError(), u"Core is not initialized");
    ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    // Reuses the same UDID and expects a higher handle: numbering goes on across shutdown and a
    // new start.
    EXPECT_GT(create(), before); // the device was freed by the shutdown too
}

TEST_F(SessionExports, StopMapsTheUsbRestoreOutcome)
{
    // The first four members script how the capture ends; the last two are what im_session_stop
    // must return and leave as error text.
    struct Case {
        std::uint32_t state, stage;
        std::int32_t errorCode;
        std::u16string message;
        std::int32_t expected;
        std::u16string expectedText;
    };
    // Only failure stage 8 can turn a stop into an error. With state 7 it means the restore
    // failed; with state 6 it counts only together with code -2108, so the last row, with -1, is a
    // success. The second row failed at stage 4 and still stops with OK, without passing its
    // message on. Where an error has an empty message, a fixed text takes its place.
    const Case cases[] = {
        {6, 0, 0, u"Stopped", IM_RESULT_OK, u""},
        {7, 4, -1, u"Interface open failed", IM_RESULT_OK, u""},
        {7, 8, -5, u"restore failed: LIBUSB_ERROR_IO", IM_RESULT_USB_RESTORE_FAILED, u"restore failed: LIBUSB_ERROR_IO"},
        {7, 8, -5, u"", IM_RESULT_USB_RESTORE_FAILED, u"投屏停止时 USB 资源恢复失败"},
        {6, 8, -2108, u"", IM_RESULT_USB_NORMAL_NOT_OBSERVED,
         u"Mirroring stopped and resources were released, but the normal Apple USB configuration was not observed"},
        {6, 8, -2108, u"not seen", IM_RESULT_USB_NORMAL_NOT_OBSERVED, u"not seen"},
        {6, 8, -1, u"other", IM_RESULT_OK, u""},
    };
    int index = 0;
    for (const auto& c : cases) {
        CaptureScript script;
        script.finalState = c.state;
        script.finalFailureStage = c.stage;
        script.finalErrorCode = c.errorCode;
        script.finalMessage = c.message;
        // Set before create, since each session has to run with the script of its own row.
        sim::setCaptureScript(script);
        // Gives phone-a, phone-b and so on, so that no row can collide with the device of another.
        const std::u16string udid = u"phone-" + std::u16string(1, char16_t(u'a' + index++));
        const std::uint64_t handle = create(udid.c_str());
        const auto session = sim::lastScriptedSession();
        EXPECT_EQ(im_session_stop(handle), c.expected);
        EXPECT_EQ(lastError(), c.expectedText);
        EXPECT_EQ(im_session_stop(handle), c.expected) << "a second stop maps the status again";
        EXPECT_EQ(session->stopCalls(), 1u) << "and does not stop again";
        im_session_destroy(handle);
        // Destroying a session that is already stopped must not stop it once more.
        EXPECT_EQ(session->stopCalls(), 1u);
    }
}

TEST_F(SessionExports, StatusCopiesTheSnapshotAndLeavesReservedBytes)
{
    const std::uint64_t handle = create();
    capture::CaptureSessionStatus snapshot;
    snapshot.state = 4;
    snapshot.width = 1170;
    snapshot.height = 2532;
    snapshot.framesPerSecond = 59.9;
    snapshot.latencyMs = 33.5;
    snapshot.videoFrames = 1234;
    snapshot.audioPackets = 99;
    snapshot.audioSampleRate = 48000;
    snapshot.audioChannels = 2;
    snapshot.failureKind = 4;
    snapshot.failureStage = 6;
    snapshot.errorCode = -7;
    // Longer than the field: of the 300 characters 191 arrive, followed by the terminating zero.
    snapshot.message = std::u16string(300, u'm');
    sim::lastScriptedSession()->setStatus(snapshot);

    MirrorAbi::CaptureStatus status;
    // Unlike the device list, this export does not clear the record. The pattern shows that the
    // reserved fields keep the caller's bytes.
    std::memset(&status, 0xAB, sizeof status);
    // Has to follow the memset, which also overwrote the size.
    status.size = sizeof status;
    ASSERT_EQ(im_session_get_status(handle, &status), IM_RESULT_OK);
    EXPECT_EQ(status.version, 18u);
    EXPECT_EQ(status.state, 4u);
    EXPECT_EQ(status.width, 1170u);
    EXPECT_EQ(status.height, 2532u);
    EXPECT_DOUBLE_EQ(status.fps, 59.9);
    EXPECT_DOUBLE_EQ(status.latencyMs, 33.5);
    EXPECT_EQ(status.frames, 1234u);
    EXPECT_EQ(status.audioPackets, 99u);
    EXPECT_EQ(status.audioSampleRate, 48000u);
    EXPECT_EQ(status.audioChannels, 2u);
    EXPECT_EQ(status.failureKind, 4u);
    EXPECT_EQ(status.failureStage, 6u);
    EXPECT_EQ(status.errorCode, -7);
    EXPECT_EQ(std::u16string(status.message), std::u16string(191, u'm'));
    EXPECT_EQ(status.reserved0, 0xABABABABu);
    for (auto byte : status.reserved1)
        EXPECT_EQ(byte, 0xAB);

    // One byte less and one byte more are refused alike, so the size must match exactly.
    for (std::uint32_t size : {463u, 465u, 0u}) {
        status.size = size;
        EXPECT_EQ(im_session_get_status(handle, &status), IM_RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(lastError(), u"Invalid CaptureStatus");
    }
    EXPECT_EQ(im_session_get_status(handle, nullptr), IM_RESULT_INVALID_ARGUMENT);
}

TEST_F(SessionExports, SettersValidateForwardAndStopWorkingAfterStop)
{
    const std::uint64_t handle = create();
    const auto session = sim::lastScriptedSession();
    EXPECT_EQ(im_session_set_audio_enabled(handle, 0), IM_RESULT_OK);
    EXPECT_EQ(session->settings().playAudio, 0);
    EXPECT_EQ(im_session_set_audio_volume(handle, 0.5f), IM_RESULT_OK);
    EXPECT_FLOAT_EQ(session->settings().volume, 0.5f);
    EXPECT_EQ(im_session_set_video_preferences(handle, 800, 600, 30), IM_RESULT_OK);
    EXPECT_EQ(session->renderFpsLimit(), 30u);
    EXPECT_EQ(im_session_set_pipeline_preferences(handle, 2, 1), IM_RESULT_OK);
    // The session records the decoder choice as a request, so the test reads the requested policy
    // and not the decoder in use.
    EXPECT_EQ(session->decoderSwitchStatus().requestedPolicy, 2);

    struct Refusal {
        std::int32_t result;
        std::u16string text;
    };
    // The calls run while this list is being built, from top to bottom. By the time the loop
    // starts all of them are done, and only the text of the last can still be read.
    const Refusal refusals[] = {
        {im_session_set_audio_volume(handle, 1.5f), u"Invalid audio volume"},
        {im_session_set_audio_volume(handle, std::numeric_limits<float>::infinity()), u"Invalid audio volume"},
        {im_session_set_video_preferences(handle, 16, 0, 30), u"Invalid video preferences"},
        {im_session_set_video_preferences(handle, 0, 0, 121), u"Invalid video preferences"},
        {im_session_set_pipeline_preferences(handle, 3, 0), u"Invalid decoder or color output preference"},
        {im_session_set_pipeline_preferences(handle, 0, 3), u"Invalid decoder or color output preference"},
        {im_session_set_audio_enabled(handle + 100, 1), u"Unknown session handle"},
    };
    for (const auto& refusal : refusals)
        EXPECT_EQ(refusal.result, IM_RESULT_INVALID_ARGUMENT);
    // Each refusal replaced the text before; the last one is what the thread reads now.
    EXPECT_EQ(lastError(), u"Unknown session handle");

    // From here on the setters refuse, while status and timestamp still answer because the session
    // exists until it is destroyed.
    ASSERT_EQ(im_session_stop(handle), IM_RESULT_OK);
    EXPECT_EQ(im_session_set_audio_enabled(handle, 1), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Session is stopped");
    EXPECT_EQ(im_session_set_pipeline_preferences(handle, 0, 0), IM_RESULT_INVALID_ARGUMENT);
    MirrorAbi::CaptureStatus status{};
    status.size = sizeof status;
    EXPECT_EQ(im_session_get_status(handle, &status), IM_RESULT_OK);
    EXPECT_EQ(status.state, 6u);
    // Starts at -1 so that the 0 reported for a session without a frame is known to be written.
    std::int64_t timestamp = -1;
    EXPECT_EQ(im_session_get_latest_video_timestamp(handle, &timestamp), IM_RESULT_OK);
    EXPECT_EQ(timestamp, 0);
    EXPECT_EQ(im_session_get_latest_video_timestamp(handle, nullptr), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Invalid timestamp pointer");
}

TEST_F(SessionExports, DestroyOfAnUnknownHandleIsSilent)
{
    im_log_message(nullptr);
    const std::u16string before = lastError();
    const std::uint64_t handle = create();
    // Planted a second time because the creation in between may have changed the text. The three
    // destroy calls, on a live, a destroyed and a never issued handle, must then leave it alone.
    im_log_message(nullptr);
    im_session_destroy(handle);
    im_session_destroy(handle);
    im_session_destroy(424242);
    EXPECT_EQ(lastError(), before);
    // Stop, unlike destroy, does report a handle that no longer exists.
    EXPECT_EQ(im_session_stop(handle), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Unknown session handle");
}

} // namespace
} // namespace tavrin::test
