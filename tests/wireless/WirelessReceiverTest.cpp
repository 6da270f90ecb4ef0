// The wireless receiver through the C interface, with the simulated host started by the hub
// exactly as the real host is.
#include "TavrinCore.h"

#include "media/DecodedFrame.h"
#include "wireless/WirelessHubAccess.h"
#include "wireless/WirelessReceiverHub.h"
#include "wireless/WirelessClientStream.h"

#include "platform/environment.h"
#include "support/FileText.h"
#include "support/Utf16Text.h"
#include "support/WaitUntil.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace {

using tavrin::test::fileText;
using tavrin::test::narrow;
using tavrin::test::waitUntil;
using tavrin::test::widen;

using namespace std::chrono_literals;
using tavrin::test::TempDir;

// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", upper-case hexadecimal, Y one of 8, 9, A, B.
bool isRandomRegistryGuid(const std::string& text)
{
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return text[15] == '4' && std::string("89AB").find(text[20]) != std::string::npos;
}

class WirelessReceiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(hostDir);
        std::filesystem::create_directories(temp / "run");
        platform::env::set("XDG_RUNTIME_DIR", (temp / "run").string());
        platform::env::set("TAVRIN_LOG_FILE", logFile.string());
        platform::env::set("TAVRIN_SIM_HOST_DIR", hostDir.string());
        ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    }
    void TearDown() override
    {
        im_shutdown();
        for (const char* name : {"XDG_RUNTIME_DIR", "TAVRIN_LOG_FILE", "TAVRIN_SIM_HOST_DIR", "TAVRIN_SIM_HOST_SCENARIO"})
            platform::env::unset(name);
    }

    int32_t start(const std::string& scenario, uint32_t width = 1920, uint32_t height = 1080, uint32_t fps = 60)
    {
        platform::env::set("TAVRIN_SIM_HOST_SCENARIO", scenario);
        return im_wireless_receiver_start_ex(u"Tavrin Receiver", hostPath.c_str(), width, height, fps);
    }
    std::pair<int32_t, int32_t> status()
    {
        int32_t running = -1;
        int32_t ready = -1;
        EXPECT_EQ(im_wireless_receiver_get_status(&running, &ready), IM_RESULT_OK);
        return {running, ready};
    }
    std::string log() const { return fileText(logFile); }
    // The log reaches its file within a flush period.
    bool logHas(const std::string& text) const
    {
        return waitUntil([&] { return log().find(text) != std::string::npos; }, 5s);
    }
    std::string hostPid() const
    {
        const std::string marker = "host_started pid=";
        if (!logHas(marker))
            return {};
        const std::string text = log();
        const auto begin = text.find(marker) + marker.size();
        return text.substr(begin, text.find_first_not_of("0123456789", begin) - begin);
    }
    std::map<std::string, std::string> hostArguments() const
    {
        std::map<std::string, std::string> values;
        std::istringstream lines(fileText(hostDir / "args.txt"));
        for (std::string line; std::getline(lines, line);) {
            if (const auto eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return values;
    }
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

    TempDir temp;
    std::filesystem::path hostDir = temp / "host";
    std::filesystem::path logFile = temp / "core.log";
    std::u16string hostPath = widen(TAVRIN_SIM_HOST_PATH);
};

TEST_F(WirelessReceiver, HostGetsTheExactCommandLineAndStopsOnTheStopEvent)
{
    ASSERT_EQ(start("idle", 2868, 2868, 60), IM_RESULT_OK);
    EXPECT_EQ(narrow(im_last_error()), "");
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    EXPECT_EQ(status(), std::make_pair(1, 1));
    const auto args = hostArguments();
    const std::string pid = std::to_string(::getpid());
    const std::string pipe = args.at("--pipe");
    const std::string prefix = "\\\\.\\pipe\\Tavrin-AirPlay-Hub-" + pid + "-";
    ASSERT_EQ(pipe.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(isRandomRegistryGuid(pipe.substr(prefix.size()))) << pipe;
    EXPECT_EQ(args.at("--stop-event"), "Local\\Tavrin-AirPlay-Hub-Stop-" + pipe.substr(prefix.size() - pid.size() - 1));
    EXPECT_EQ(args.at("--name"), "Tavrin Receiver");
    EXPECT_EQ(args.at("--parent-pid"), pid);
    EXPECT_EQ(args.at("--width"), "2868");
    EXPECT_EQ(args.at("--height"), "2868");
    EXPECT_EQ(args.at("--fps"), "60");
    EXPECT_EQ(args.at("--mode"), "combined");
    EXPECT_EQ(args.at("--raop-port"), "5001");
    EXPECT_EQ(args.at("--airplay-port"), "7001");
    EXPECT_EQ(args.at("argc"), "21");
    EXPECT_EQ(args.at("cwd"), std::filesystem::path(TAVRIN_SIM_HOST_PATH).parent_path().string());
    EXPECT_TRUE(logHas("wireless_hub host_started pid="));
    EXPECT_TRUE(logHas("capability=2868x2868@60 mode=combined host_file=simulated_wireless_host"));
    EXPECT_TRUE(logHas("wireless_hub pipe_connected"));
    EXPECT_TRUE(logHas("airplay_host: host starting mode=combined"));

    // A second start while the host runs changes nothing, whatever the capability.
    ASSERT_EQ(start("idle", 1920, 1080, 60), IM_RESULT_OK);
    EXPECT_EQ(hostArguments().at("--pipe"), pipe);

    const auto before = std::chrono::steady_clock::now();
    im_wireless_receiver_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms); // the host honoured the event
    EXPECT_EQ(status(), std::make_pair(0, 0));
    EXPECT_TRUE(logHas("wireless_hub stopped"));
}

TEST_F(WirelessReceiver, CapabilityAndArgumentsAreChecked)
{
    struct Case {
        uint32_t width, height, fps;
        bool accepted;
    };
    for (const Case& c : {Case{2868, 2868, 30, false}, Case{3000, 3000, 60, false}, Case{1920, 1080, 30, false},
                          Case{1280, 720, 60, false}}) {
        EXPECT_EQ(start("idle", c.width, c.height, c.fps), IM_RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(narrow(im_last_error()), "Unsupported AirPlay display capability profile");
        EXPECT_EQ(status(), std::make_pair(0, 0));
    }
    EXPECT_EQ(im_wireless_receiver_start_ex(u"", hostPath.c_str(), 1920, 1080, 60), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(narrow(im_last_error()), "Wireless receiver name and host path are required");
    EXPECT_EQ(im_wireless_receiver_start(u"name", nullptr), IM_RESULT_INVALID_ARGUMENT);
    for (const std::u16string& path : {widen((temp / "missing").string()), widen(temp.path().string())}) {
        EXPECT_EQ(im_wireless_receiver_start(u"name", path.c_str()), IM_RESULT_START_FAILED);
        EXPECT_EQ(narrow(im_last_error()), "Could not start AirPlay receiver: wireless host executable is missing");
    }
    int32_t ready = 0;
    EXPECT_EQ(im_wireless_receiver_get_status(nullptr, &ready), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(narrow(im_last_error()), "Wireless receiver status outputs are required");
    uint32_t count = 5;
    EXPECT_EQ(im_refresh_wireless_devices(nullptr, nullptr), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(im_refresh_wireless_devices(nullptr, &count), IM_RESULT_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(WirelessReceiver, NotInitialisedCoreRefusesEveryWirelessCall)
{
    im_shutdown();
    int32_t running = 0;
    int32_t ready = 0;
    uint32_t count = 0;
    EXPECT_EQ(start("idle"), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(narrow(im_last_error()), "Core is not initialized");
    EXPECT_EQ(im_wireless_receiver_get_status(&running, &ready), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(im_refresh_wireless_devices(nullptr, &count), IM_RESULT_NOT_INITIALIZED);
    im_wireless_receiver_stop(); // harmless without a core
    ASSERT_EQ(im_initialize(), IM_RESULT_OK);
}

TEST_F(WirelessReceiver, ImpostorThatConnectsFirstIsRefusedAndTheHostStillConnects)
{
    ASSERT_EQ(start("impostor"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    std::string impostorPid;
    std::ifstream(hostDir / "impostor.txt") >> impostorPid;
    ASSERT_FALSE(impostorPid.empty());
    EXPECT_TRUE(logHas("wireless_hub rejected pipe client pid=" + impostorPid + " expected=" + hostPid()));
    EXPECT_EQ(status(), std::make_pair(1, 1));
}

class BrokenHeader : public WirelessReceiver, public ::testing::WithParamInterface<std::string> {};

TEST_P(BrokenHeader, EndsTheConnectionAndShowsNotRunningWhileTheHostLives)
{
    ASSERT_EQ(start(GetParam()), IM_RESULT_OK);
    ASSERT_TRUE(logHas("wireless_hub error: invalid wireless IPC message"));
    EXPECT_TRUE(waitUntil([&] { return status() == std::make_pair(0, 0); }));
    EXPECT_TRUE(waitUntil([&] { return devices().empty(); })); // its sender was marked disconnected
    // The next start stops the old host and starts another under new names.
    const std::string firstPipe = hostArguments().at("--pipe");
    ASSERT_EQ(start("idle"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    EXPECT_NE(hostArguments().at("--pipe"), firstPipe);
}

INSTANTIATE_TEST_SUITE_P(WirelessReceiver, BrokenHeader, ::testing::Values("bad-version", "bad-magic", "oversized"),
                         [](const auto& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(WirelessReceiver, PlainStartOffersTheLargeSquareProfile)
{
    platform::env::set("TAVRIN_SIM_HOST_SCENARIO", "idle");
    ASSERT_EQ(im_wireless_receiver_start(u"Tavrin Receiver", hostPath.c_str()), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    const auto args = hostArguments();
    EXPECT_EQ(args.at("--width"), "2880");
    EXPECT_EQ(args.at("--height"), "2880");
    EXPECT_EQ(args.at("--fps"), "60");
}

TEST_F(WirelessReceiver, StopLimitsAreTheHubsToChoose)
{
    capture::WirelessHubOptions options;
    options.hostExitWait = 100ms;
    options.afterKillWait = 100ms;
    capture::WirelessReceiverHub hub(options);
    platform::env::set("TAVRIN_SIM_HOST_SCENARIO", "ignore-stop");
    hub.start(u"Short", hostPath, 1920, 1080, 60);
    ASSERT_TRUE(waitUntil([&] { return hub.isReady(); }));
    const auto before = std::chrono::steady_clock::now();
    hub.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_FALSE(hub.isRunning());
    hub.stop(); // a second stop has nothing to do
}

TEST_F(WirelessReceiver, PayloadOfExactlySixtyFourMebibytesIsReadAndDispatched)
{
    ASSERT_EQ(start("largest"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return devices().size() == 1; }, 20s));
    EXPECT_EQ(narrow(devices()[0].udid), "airplay://after-largest");
    EXPECT_EQ(status(), std::make_pair(1, 1));
}

TEST_F(WirelessReceiver, HostThatExitsIsNotRestartedUntilTheNextStart)
{
    ASSERT_EQ(start("exit"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return logHas("wireless_hub ready"); }));
    ASSERT_TRUE(waitUntil([&] { return status().first == 0; }));
    const std::string firstPipe = hostArguments().at("--pipe");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status(), std::make_pair(0, 0));
    EXPECT_EQ(hostArguments().at("--pipe"), firstPipe);
    ASSERT_EQ(start("idle"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    EXPECT_NE(hostArguments().at("--pipe"), firstPipe);
}

TEST_F(WirelessReceiver, HostThatIgnoresTheStopEventIsKilledAfterThreeSeconds)
{
    ASSERT_EQ(start("ignore-stop"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    const std::string pid = hostPid();
    ASSERT_FALSE(pid.empty());
    const pid_t host = static_cast<pid_t>(std::stol(pid));
    const auto before = std::chrono::steady_clock::now();
    im_wireless_receiver_stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 3000ms);
    EXPECT_LT(took, 4500ms);
    EXPECT_NE(::kill(host, 0), 0); // gone and reaped
    EXPECT_EQ(status(), std::make_pair(0, 0));
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

HubMessageHeader senderHeader(const char* id)
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::ClientConnected);
    hub::setText(header.deviceId, id);
    return header;
}

TEST_F(WirelessReceiver, SenderIsListedStreamsFramesAndRelaysMediaCommandsBothWays)
{
    const auto ffmpeg = tavrin::test::findProgram("ffmpeg");
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string i420 = (hostDir / "frames.yuv").string();
    const std::string nv12 = (hostDir / "frames.nv12").string();
    ASSERT_EQ(tavrin::test::runChildProgram({ffmpeg->string(), "-v", "error", "-f", "lavfi", "-i",
                                             "testsrc=size=320x240:rate=60", "-frames:v", "60", "-pix_fmt", "yuv420p",
                                             "-f", "rawvideo", "-y", i420}).exitCode, 0);
    ASSERT_EQ(tavrin::test::runChildProgram({ffmpeg->string(), "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                             "-s", "320x240", "-i", i420, "-pix_fmt", "nv12", "-f", "rawvideo", "-y",
                                             nv12}).exitCode, 0);
    std::ofstream(hostDir / "frames.size") << "320 240\n";

    ASSERT_EQ(start("mirror"), IM_RESULT_OK);
    ASSERT_TRUE(logHas("airplay_host: host scripted sequence sent"));
    EXPECT_TRUE(logHas("wireless_display_catalog model=iPhone15,2 panel=1179x2556 long_edge=2556"));

    const auto list = devices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 1184u);
    EXPECT_EQ(list[0].version, 18u);
    EXPECT_EQ(list[0].state, 4u);
    EXPECT_EQ(narrow(list[0].udid), "airplay://sender-1");
    EXPECT_EQ(narrow(list[0].name), "Alice iPhone");
    EXPECT_EQ(narrow(list[0].productType), "iPhone15,2");
    EXPECT_EQ(narrow(list[0].osVersion), "17.4");
    EXPECT_EQ(narrow(list[0].connectionType), "AirPlay");
    EXPECT_EQ(narrow(list[0].status), "Connected via AirPlay");

    // A wireless session through the C interface streams like a wired one.
    MirrorAbi_CaptureOptions options{};
    options.size = sizeof options;
    options.renderFpsLimit = 60;
    options.playAudio = 1;
    options.volume = 1.0f;
    options.colorPolicy = 1;
    uint64_t handle = 0;
    EXPECT_EQ(im_wireless_session_create(nullptr, &options, &handle), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(narrow(im_last_error()), "Invalid wireless session options");
    EXPECT_EQ(im_wireless_session_create(u"airplay://nobody", &options, &handle), IM_RESULT_START_FAILED);
    EXPECT_EQ(narrow(im_last_error()), "Could not create wireless session: AirPlay device is no longer connected");
    ASSERT_EQ(im_wireless_session_create(u"airplay://sender-1", &options, &handle), IM_RESULT_OK);
    MirrorAbi_CaptureStatus sessionStatus{};
    sessionStatus.size = sizeof sessionStatus;
    ASSERT_EQ(im_session_get_status(handle, &sessionStatus), IM_RESULT_OK);
    EXPECT_EQ(sessionStatus.state, uint32_t{IM_STATE_STREAMING});
    EXPECT_EQ(sessionStatus.width, 320u);
    EXPECT_EQ(sessionStatus.height, 240u);
    EXPECT_EQ(narrow(sessionStatus.message), "Wireless mirroring");

    MirrorAbi_VideoFrameInfo info{};
    info.size = sizeof info;
    uint32_t size = 0;
    ASSERT_EQ(im_session_copy_latest_video_frame(handle, &info, nullptr, &size, 0, 0), IM_RESULT_BUFFER_TOO_SMALL);
    ASSERT_EQ(size, 320u * 240u * 4u);
    std::vector<std::uint8_t> bgra(size);
    ASSERT_EQ(im_session_copy_latest_video_frame(handle, &info, bgra.data(), &size, 0, 0), IM_RESULT_OK);
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.stride, 1280u);
    EXPECT_EQ(info.pixelFormat, uint32_t{IM_PIXEL_FORMAT_BGRA});
    EXPECT_TRUE(std::any_of(bgra.begin(), bgra.end(), [](std::uint8_t b) { return b != 0; }));
    std::vector<std::uint8_t> nv12Copy(320 * 240 * 3 / 2);
    size = static_cast<uint32_t>(nv12Copy.size());
    ASSERT_EQ(im_session_copy_latest_video_frame_nv12(handle, &info, nv12Copy.data(), &size, 320, 240), IM_RESULT_OK);
    EXPECT_EQ(info.pixelFormat, uint32_t{IM_PIXEL_FORMAT_NV12});
    const auto nv12Reference = fileBytes(nv12);
    ASSERT_EQ(nv12Reference.size(), 60 * nv12Copy.size());
    EXPECT_TRUE(std::equal(nv12Copy.begin(), nv12Copy.end(), nv12Reference.end() - static_cast<std::ptrdiff_t>(nv12Copy.size())));

    MirrorAbi_AudioPacketInfo packetInfo{};
    packetInfo.size = sizeof packetInfo;
    std::vector<std::uint8_t> pcm(65536);
    ASSERT_TRUE(waitUntil([&] {
        uint32_t pcmSize = static_cast<uint32_t>(pcm.size());
        return im_session_copy_next_audio_packet(handle, 0, &packetInfo, pcm.data(), &pcmSize) == IM_RESULT_OK;
    }));
    EXPECT_EQ(packetInfo.sampleRate, 48000u);
    EXPECT_EQ(packetInfo.channels, 2u);
    EXPECT_EQ(packetInfo.bitsPerSample, 16u);
    EXPECT_TRUE(logHas("wireless_session create handle=" + std::to_string(handle) + " device_fp=anon-"));
    EXPECT_EQ(im_session_stop(handle), IM_RESULT_OK);
    ASSERT_EQ(im_session_get_status(handle, &sessionStatus), IM_RESULT_OK);
    EXPECT_EQ(sessionStatus.state, uint32_t{IM_STATE_STOPPED});
    EXPECT_EQ(narrow(sessionStatus.message), "Wireless mirroring stopped");
    im_session_destroy(handle);

    // Frames: the newest equals ffmpeg's own NV12 conversion of the same I420 picture.
    const auto hub = capture::currentWirelessHub();
    ASSERT_TRUE(hub);
    const auto stream = hub->findClient(senderHeader("sender-1"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status().videoFrames, 60u);
    EXPECT_EQ(stream->status().state, 4u);
    const auto frame = stream->latestVideoFrame();
    ASSERT_TRUE(frame);
    const auto reference = fileBytes(nv12);
    const std::size_t frameBytes = 320 * 240 * 3 / 2;
    ASSERT_EQ(reference.size(), 60 * frameBytes);
    EXPECT_EQ(frame->stride, 320);
    ASSERT_EQ(frame->bytes.size(), frameBytes);
    EXPECT_TRUE(std::equal(frame->bytes.begin(), frame->bytes.end(), reference.end() - static_cast<std::ptrdiff_t>(frameBytes)));

    // Audio is counted but queued only while a session is attached.
    ASSERT_TRUE(waitUntil([&] { return stream->status().audioPackets > 3; }));
    EXPECT_FALSE(stream->nextAudioPacket(0));
    const auto attached = hub->attachSession(u"sender-1", capture::CaptureSessionSettings{});
    ASSERT_TRUE(waitUntil([&] { return stream->nextAudioPacket(0) != nullptr; }));
    const auto packet = stream->nextAudioPacket(0);
    EXPECT_EQ(packet->sampleRate, 48000u);
    EXPECT_EQ(packet->channels, 2u);
    EXPECT_EQ(packet->bytes.size(), 1920u);
    attached->removeSession();
    EXPECT_FALSE(stream->nextAudioPacket(0));
    EXPECT_FLOAT_EQ(stream->effectiveVolume(), 0.25f); // the host's stream volume

    // Media commands come out in order, the two volumes folded into one that keeps the mute.
    const std::uint64_t base = std::uint64_t{1000} << 16;
    auto request = std::make_unique<MirrorAbi_MediaCastRequest>();
    auto take = [&] {
        request->size = sizeof(MirrorAbi_MediaCastRequest);
        EXPECT_EQ(im_media_cast_get_request(request.get()), IM_RESULT_OK);
        return *request;
    };
    auto play = take();
    EXPECT_EQ(play.id, base + 1);
    EXPECT_EQ(play.type, 1u);
    EXPECT_EQ(narrow(play.url), "http://127.0.0.1:8080/movie.mp4");
    EXPECT_EQ(play.duration, 120.0);
    EXPECT_EQ(play.position, 2.0);
    EXPECT_EQ(play.volume, 0.5);
    auto volume = take();
    EXPECT_EQ(volume.id, base + 3);
    EXPECT_EQ(volume.type, 6u);
    EXPECT_EQ(volume.mute, 3u);
    EXPECT_EQ(volume.volume, 0.4);
    EXPECT_EQ(volume.url[0], 0);
    auto pause = take();
    EXPECT_EQ(pause.id, base + 4);
    EXPECT_EQ(pause.type, 3u);
    EXPECT_EQ(pause.position, 5.0);
    auto seek = take();
    EXPECT_EQ(seek.id, base + 5);
    EXPECT_EQ(seek.type, 5u);
    EXPECT_EQ(seek.position, 30.0);
    auto none = take();
    EXPECT_EQ(none.id, 0u);
    EXPECT_EQ(none.version, 18u);

    int32_t running = 0;
    int32_t ready = 0;
    EXPECT_EQ(im_media_cast_receiver_start(u"Cast", u"ignored"), IM_RESULT_OK);
    EXPECT_EQ(im_media_cast_receiver_get_status(&running, &ready), IM_RESULT_OK);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(ready, 1);

    // Playback state and stop go back to the host, which receives them.
    const auto fromHub = [&] { return fileText(hostDir / "from_hub.txt"); };
    EXPECT_EQ(im_media_cast_set_playback_state(base + 5, 120.0, 31.0, 1.0), IM_RESULT_OK);
    EXPECT_TRUE(waitUntil([&] {
        return fromHub().find("PlaybackState id=" + std::to_string(base + 5) + " duration=120 position=31 rate=1")
            != std::string::npos;
    }));
    EXPECT_EQ(im_media_cast_set_playback_state(base + 5, 120.0, -1.0, 1.0), IM_RESULT_START_FAILED);
    EXPECT_EQ(narrow(im_last_error()), "Media cast receiver is not connected");
    EXPECT_EQ(im_media_cast_request_stop(), IM_RESULT_OK);
    EXPECT_TRUE(waitUntil([&] {
        return fromHub().find("MediaStopRequest id=" + std::to_string(base + 5)) != std::string::npos;
    }));
    EXPECT_TRUE(logHas("wireless_hub media_stop_request sent command=" + std::to_string(base + 5)));
    // A state for the stopped command is accepted and dropped; a later one is sent.
    EXPECT_EQ(im_media_cast_set_playback_state(base + 5, 120.0, 32.0, 0.0), IM_RESULT_OK);
    EXPECT_EQ(im_media_cast_set_playback_state(base + 6, 10.0, 1.0, -1.0), IM_RESULT_OK);
    EXPECT_TRUE(waitUntil([&] {
        return fromHub().find("PlaybackState id=" + std::to_string(base + 6) + " duration=10 position=1 rate=-1")
            != std::string::npos;
    }));
    EXPECT_EQ(fromHub().find("position=32"), std::string::npos);

    im_wireless_receiver_stop();
    EXPECT_TRUE(devices().empty());
    EXPECT_EQ(im_media_cast_receiver_start(u"Cast", u"ignored"), IM_RESULT_START_FAILED);
    EXPECT_EQ(narrow(im_last_error()), "The shared AirPlay receiver is not running");
    EXPECT_EQ(im_wireless_session_create(u"airplay://sender-1", &options, &handle), IM_RESULT_START_FAILED);
    EXPECT_EQ(narrow(im_last_error()), "AirPlay receiver is not running");
    EXPECT_EQ(im_media_cast_request_stop(), IM_RESULT_START_FAILED);
}

} // namespace
