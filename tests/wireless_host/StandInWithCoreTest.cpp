// Two scripted senders of the stand-in receiver library, through the built host, the real core's
// receiver hub and its C interface: listing, pictures, sound on a private PulseAudio, the end of
// a session, and media commands both ways.
#include "HostFixture.h"

#include "TavrinCore.h"

#include "platform/environment.h"
#include "support/FileText.h"
#include "support/Utf16Text.h"
#include "support/WaitUntil.h"
#include "support/ChildProgram.h"
#include "support/PulseAudioServer.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace wireless_host_test {
namespace {

using tavrin::test::fileText;
using tavrin::test::narrow;
using tavrin::test::waitUntil;
using tavrin::test::widen;

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
constexpr std::size_t kNv12Bytes = kWidth * kHeight * 3 / 2;
constexpr const char* kSenderA = "AA:AA:AA:AA:AA:01";
constexpr const char* kSenderB = "BB:BB:BB:BB:BB:02";

struct Poll {
    double duration, position, rate;
};

std::vector<Poll> polls(const std::filesystem::path& file)
{
    std::vector<Poll> out;
    std::istringstream lines(fileText(file));
    for (Poll p{}; lines >> p.duration >> p.position >> p.rate;)
        out.push_back(p);
    return out;
}

class StandInWithCore : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        ffmpeg_ = tavrin::test::findProgram("ffmpeg");
        if (!ffmpeg_)
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(pulse_.start()) << pulse_.log();
        installStandIn();
        platform::env::set("TAVRIN_LOG_FILE", (temp_ / "core.log").string());
        ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    }
    void TearDown() override
    {
        im_shutdown();
        platform::env::unset("TAVRIN_LOG_FILE");
        HostFixture::TearDown();
    }
    void ffmpeg(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {ffmpeg_->string(), "-v", "error"});
        const auto result = tavrin::test::runChildProgram(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    // I420 pictures of a test source and ffmpeg's own NV12 of them.
    void makePictures(const std::string& source, const std::string& name)
    {
        const std::string i420 = (temp_ / (name + ".yuv")).string();
        ffmpeg({"-f", "lavfi", "-i", source + "=size=320x240:rate=60", "-frames:v", "30", "-pix_fmt", "yuv420p", "-f",
                "rawvideo", "-y", i420});
        ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "320x240", "-i", i420, "-pix_fmt", "nv12", "-f",
                "rawvideo", "-y", (temp_ / (name + ".nv12")).string()});
    }
    std::vector<std::uint8_t> lastNv12Picture(const std::string& name)
    {
        const std::string all = fileText(temp_ / (name + ".nv12"));
        return std::vector<std::uint8_t>(all.end() - static_cast<std::ptrdiff_t>(kNv12Bytes), all.end());
    }
    std::string log() const { return fileText(temp_ / "core.log"); }
    bool logHas(const std::string& text)
    {
        return waitUntil([&] { return log().find(text) != std::string::npos; });
    }
    void go(const std::string& gate) { std::ofstream(temp_ / gate) << "go\n"; }
    std::string gate(const std::string& name) const { return (temp_ / name).string(); }
    std::vector<MirrorAbi_DeviceInfo> devices()
    {
        uint32_t count = 0;
        EXPECT_EQ(im_refresh_wireless_devices(nullptr, &count), IM_RESULT_OK);
        std::vector<MirrorAbi_DeviceInfo> list(count);
        if (count > 0) {
            EXPECT_EQ(im_refresh_wireless_devices(list.data(), &count), IM_RESULT_OK);
        }
        list.resize(count);
        return list;
    }
    MirrorAbi_MediaCastRequest& takeRequest()
    {
        request_->size = sizeof(MirrorAbi_MediaCastRequest);
        EXPECT_EQ(im_media_cast_get_request(request_.get()), IM_RESULT_OK);
        return *request_;
    }
    // The next pending media request, waiting for it to arrive.
    MirrorAbi_MediaCastRequest& nextRequest()
    {
        waitUntil([&] { return takeRequest().id != 0; });
        return *request_;
    }
    std::uint64_t session(const char* sender, bool playAudio)
    {
        MirrorAbi_CaptureOptions options{};
        options.size = sizeof options;
        options.renderFpsLimit = 60;
        options.playAudio = playAudio ? 1 : 0;
        options.volume = 1.0f;
        options.colorPolicy = 1;
        std::uint64_t handle = 0;
        EXPECT_EQ(im_wireless_session_create(widen(std::string("airplay://") + sender).c_str(), &options, &handle),
                  IM_RESULT_OK);
        return handle;
    }
    std::vector<std::uint8_t> sessionNv12(std::uint64_t handle)
    {
        MirrorAbi_VideoFrameInfo info{};
        info.size = sizeof info;
        std::vector<std::uint8_t> picture(kNv12Bytes);
        uint32_t size = static_cast<uint32_t>(picture.size());
        // Nothing until the session has its first picture.
        if (im_session_copy_latest_video_frame_nv12(handle, &info, picture.data(), &size, kWidth, kHeight) != IM_RESULT_OK)
            return {};
        return picture;
    }

    std::optional<std::filesystem::path> ffmpeg_;
    tavrin::test::PulseAudioServer pulse_;
    std::unique_ptr<MirrorAbi_MediaCastRequest> request_ = std::make_unique<MirrorAbi_MediaCastRequest>();
};

TEST_F(StandInWithCore, TwoSendersMirrorAndOneRelaysMediaCommands)
{
    makePictures("testsrc", "a");
    makePictures("testsrc2", "b");
    const std::string tone = (temp_ / "tone.pcm").string();
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-ac", "2", "-f", "s16le", "-y",
            tone});
    std::ofstream(temp_ / "scenario.txt")
        << "# Alice mirrors with sound, Bob mirrors with wider rows and casts a film\n"
        << "sender " << kSenderA << " Alice iPhone\n"
        << "connected\n"
        << "log 3 IPHONE_MIRROR_DEVICE_INFO\\t" << kSenderA << "\\tiPhone15,2\\t17.4\n"
        << "volume 0\n"
        << "video " << (temp_ / "a.yuv").string() << " 320 240 0 60\n"
        << "await " << gate("go-audio") << " 20000\n"
        << "audio " << tone << " 48000 2 20\n"
        << "await " << gate("go-disconnect") << " 30000\n"
        << "disconnected\n"
        << "sender " << kSenderB << " Bob iPad\n"
        << "connected\n"
        << "log 3 IPHONE_MIRROR_DEVICE_INFO\\t" << kSenderB << "\\tiPad13,4\\t16.6\n"
        << "video " << (temp_ / "b.yuv").string() << " 320 240 64 60\n"
        << "await " << gate("go-media") << " 30000\n"
        << "media 0.5 7 http://127.0.0.1:8080/movie.mp4\n"
        << "await " << gate("go-poll") << " 30000\n"
        << "poll 30 50 " << gate("polls-playing.txt") << "\n"
        << "await " << gate("go-stopped") << " 30000\n"
        << "poll 3 200 " << gate("polls-stopped.txt") << "\n"
        << "media 0 0 tavrin://pause\n"
        << "media 0 0 tavrin://resume\n"
        << "media 0 40 tavrin://seek\n"
        << "media 0 -1 tavrin://seek\n"
        << "media 0 0 ftp://example.test/a.mp4\n"
        << "await " << gate("go-end") << " 30000\n"
        << "disconnected\n";
    platform::env::set("TAVRIN_AIRPLAY_STANDIN_SCENARIO", (temp_ / "scenario.txt").string());

    const std::string host = hostPath().string();
    ASSERT_EQ(im_wireless_receiver_start_ex(u"Tavrin Receiver", widen(host).c_str(), 2880, 2880, 60), IM_RESULT_OK);
    ASSERT_TRUE(logHas("airplay_host: wireless_host pairing_public_key_valid=true bytes=64")) << log();

    // Both listed, with the model and system their library lines gave.
    ASSERT_TRUE(waitUntil([&] {
        const auto list = devices();
        return list.size() == 2 && narrow(list[0].productType)[0] != 0 && narrow(list[1].productType)[0] != 0;
    })) << "waited for both senders with their details\n" << log();
    std::map<std::string, std::pair<std::string, std::string>> listed;
    for (const auto& device : devices())
        listed[narrow(device.udid)] = {narrow(device.productType), narrow(device.osVersion)};
    EXPECT_EQ(listed[std::string("airplay://") + kSenderA], std::make_pair(std::string("iPhone15,2"), std::string("17.4")));
    EXPECT_EQ(listed[std::string("airplay://") + kSenderB], std::make_pair(std::string("iPad13,4"), std::string("16.6")));

    // Each session's newest picture is ffmpeg's NV12 of the last picture sent, wider rows too.
    const std::uint64_t alice = session(kSenderA, true);
    const std::uint64_t bob = session(kSenderB, false);
    const auto aliceLast = lastNv12Picture("a");
    const auto bobLast = lastNv12Picture("b");
    EXPECT_TRUE(waitUntil([&] { return sessionNv12(alice) == aliceLast; })) << "waited for Alice's last picture";
    EXPECT_TRUE(waitUntil([&] { return sessionNv12(bob) == bobLast; })) << "waited for Bob's last picture";

    // Alice's tone reaches the sink's monitor.
    const auto recordingFile = pulse_.folder() / "monitor.raw";
    {
        tavrin::test::MonitorRecording recording(recordingFile, 2500ms);
        ASSERT_TRUE(recording.waitUntilRecording(5s)) << "waited for parec to record";
        go("go-audio");
        const auto samples = recording.finish();
        std::size_t first = samples.size();
        for (std::size_t i = 0; i < samples.size(); i += 2)
            if (std::abs(samples[i]) > 500) {
                first = i / 2;
                break;
            }
        ASSERT_LT(first + 24000, samples.size() / 2) << "the tone did not reach the sink";
        // A 1 kHz tone crosses zero upwards a thousand times a second, at the level of the file sent.
        const std::size_t window = 19200;
        int crossings = 0;
        for (std::size_t frame = first + 2400; frame + 1 < first + 2400 + window; ++frame)
            crossings += samples[2 * frame] < 0 && samples[2 * frame + 2] >= 0 ? 1 : 0;
        EXPECT_NEAR(crossings * 48000.0 / window, 1000, 10);
        EXPECT_NEAR(tavrin::test::soxStatistic(recordingFile, first + 2400, window, "RMS     amplitude"),
                    tavrin::test::soxStatistic(tone, 0, 48000, "RMS     amplitude"), 0.005);
    }

    // A play reaches the core with its URL, volume and position.
    go("go-media");
    const MirrorAbi_MediaCastRequest play = nextRequest();
    EXPECT_EQ(play.type, 1u);
    EXPECT_EQ(narrow(play.url), "http://127.0.0.1:8080/movie.mp4");
    EXPECT_EQ(play.volume, 0.5);
    EXPECT_EQ(play.position, 7.0);

    // The hub's report moves the position the stand-in reads, up to the duration.
    ASSERT_EQ(im_media_cast_set_playback_state(play.id, 100.0, 99.5, 1.0), IM_RESULT_OK);
    go("go-poll");
    ASSERT_TRUE(waitUntil([&] { return polls(temp_ / "polls-playing.txt").size() == 30; })) << "waited for 30 polls";
    const auto playing = polls(temp_ / "polls-playing.txt");
    EXPECT_TRUE(std::any_of(playing.begin(), playing.end(), [](const Poll& p) {
        return p.position > 99.5 && p.position < 100.0 && p.duration == 100.0;
    })) << "an extrapolated position";
    EXPECT_EQ(playing.back().position, 100.0) << "clamped to the duration";
    EXPECT_EQ(playing.back().rate, 1.0);

    // The local stop freezes it at rate 0.
    ASSERT_EQ(im_media_cast_request_stop(), IM_RESULT_OK);
    ASSERT_TRUE(logHas("airplay_host: media stop requested by controller command=" + std::to_string(play.id))) << log();
    go("go-stopped");
    ASSERT_TRUE(waitUntil([&] { return polls(temp_ / "polls-stopped.txt").size() == 3; })) << "waited for 3 polls";
    for (const Poll& p : polls(temp_ / "polls-stopped.txt")) {
        EXPECT_EQ(p.rate, 0.0);
        EXPECT_EQ(p.position, 100.0);
    }

    // Pause, resume and seek in order; a seek to -1 sends nothing; ftp stops.
    const std::uint32_t expected[] = {3, 4, 5, 2};
    std::uint64_t lastId = play.id;
    for (const std::uint32_t type : expected) {
        const MirrorAbi_MediaCastRequest request = nextRequest();
        EXPECT_EQ(request.type, type);
        EXPECT_EQ(request.id, lastId + 1) << "the seek to -1 took no identifier";
        if (type == 5) {
            EXPECT_EQ(request.position, 40.0);
        }
        lastId = request.id;
    }
    EXPECT_EQ(takeRequest().id, 0u);
    EXPECT_TRUE(logHas("airplay_host: media seek rejected: position is not finite or is negative")) << log();

    // A disconnect ends its session.
    go("go-disconnect");
    MirrorAbi_CaptureStatus status{};
    status.size = sizeof status;
    EXPECT_TRUE(waitUntil([&] {
        return im_session_get_status(alice, &status) == IM_RESULT_OK && status.state != uint32_t{IM_STATE_STREAMING};
    })) << "waited for Alice's session to end";
    EXPECT_TRUE(waitUntil([&] { return devices().size() == 1; })) << "waited for Alice to leave the list";
    im_session_destroy(alice);
    im_session_destroy(bob);
    go("go-end");
    EXPECT_TRUE(waitUntil([&] { return devices().empty(); })) << "waited for Bob to leave the list";
    im_wireless_receiver_stop();
}

} // namespace
} // namespace wireless_host_test
