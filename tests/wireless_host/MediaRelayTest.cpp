// The media command relay: AirPlay's media slots, the DLNA renderer's callbacks and the hub's
// playback reports, on a channel whose far end records what it reads and a clock the test moves.
#include "CallbackRig.h"
#include "HubMessageReader.h"
#include "RendererControllerCallbacks.h"
#include "wireless/HubPipeChannel.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>

namespace wireless_host_test {
namespace {

using namespace std::chrono_literals;
using namespace wireless_host;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Feeds the relay from its three sides (AirPlay URLs, DLNA renderer callbacks, playback reports
// from the hub) and checks the messages that reach the far end, the log lines and the stored
// playback state. A play or control call queues a message under a new command identifier, and that
// identifier becomes the current one. Reports and stop requests carry an identifier back and take
// effect only if it matches. Between reports the position is worked out from the clock, which is
// why the tests move it by hand. The last test puts all sides on threads at once and checks that
// identifiers still leave in rising order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

HubMessageHeader playbackState(std::uint64_t commandId, double duration, double position, double rate)
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::PlaybackState);
    header.commandId = commandId;
    header.duration = duration;
    header.position = position;
    header.rate = rate;
    return header;
}

class MediaRelay : public ::testing::Test {
protected:
    CallbackRig rig;
    RendererControllerCallbacks dlna = makeRendererControllerCallbacks(rig.callback, rig.channel);
    // The identifier that a report or stop request must carry to be accepted now.
    std::uint64_t current() { return rig.callback.mediaState().commandId; }
};

TEST_F(MediaRelay, CountersStartAtTheBootTickShiftedBySixteenBits)
{
    // Read before the rig exists, while the upper bound is read after the play, so the starting
    // tick lies between the two. A tick of 1000 gives 1000 * 65536 = 65536000, and the first
    // command is then 65536001.
    const std::uint64_t before = static_cast<std::uint64_t>(platform::bootTimeMilliseconds()) << 16;
    CallbackRig fresh;
    fresh.callback.mediaUrl("http://example.test/a.mp4", 0.5, 0);
    const auto plays = fresh.messagesOf(HubMessageType::MediaPlay);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_GE(std::uint64_t{plays[0].header.commandId}, before + 1);
    EXPECT_LE(std::uint64_t{plays[0].header.commandId}, (static_cast<std::uint64_t>(platform::bootTimeMilliseconds()) << 16) + 1);
}

TEST_F(MediaRelay, AirPlayUrlsBecomeCommandsInOrder)
{
    rig.callback.mediaUrl("https://example.test/v.m3u8", 0.25, 12.5);
    rig.clock.advance(2s);
    // Control URLs take the place of media URLs in the same slot. Only seek makes use of the last
    // argument, as its target: the pause passes 0 and is still sent with position 14.5.
    rig.callback.mediaUrl("tavrin://pause", 0, 0);
    rig.callback.mediaUrl("tavrin://resume", 0, 0);
    rig.callback.mediaUrl("tavrin://seek", 0, 40);
    // A negative target is refused without a message, so the six calls after the play and the play
    // itself need care when counting: this one adds nothing to the commands.
    rig.callback.mediaUrl("tavrin://seek", 0, -1);
    rig.callback.mediaUrl("ftp://example.test/a.mp4", 0, 0);
    const auto commands = rig.commands();
    // Play, pause, resume, the seek to 40 and the stop that the ftp URL turns into.
    ASSERT_EQ(commands.size(), 5u);
    const std::uint64_t first = std::uint64_t{commands[0].header.commandId};
    EXPECT_EQ(commands[0].type(), HubMessageType::MediaPlay);
    EXPECT_EQ(commands[0].text(), "https://example.test/v.m3u8");
    EXPECT_DOUBLE_EQ(double{commands[0].header.position}, 12.5);
    EXPECT_DOUBLE_EQ(double{commands[0].header.volume}, 0.25);
    EXPECT_EQ(commands[0].header.flags, 0u);
    EXPECT_EQ(commands[1].type(), HubMessageType::MediaPause);
    EXPECT_DOUBLE_EQ(double{commands[1].header.position}, 14.5) << "moved on by two seconds at rate 1";
    EXPECT_EQ(commands[2].type(), HubMessageType::MediaResume);
    EXPECT_DOUBLE_EQ(double{commands[2].header.position}, 14.5) << "paused, so it stayed";
    EXPECT_EQ(commands[3].type(), HubMessageType::MediaSeek);
    EXPECT_DOUBLE_EQ(double{commands[3].header.position}, 40);
    EXPECT_EQ(commands[4].type(), HubMessageType::MediaStop);
    // The refused seek uses up no identifier: the seek to 40 is first + 3 and the stop right
    // behind it is first + 4.
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(std::uint64_t{commands[i].header.commandId}, first + i) << "identifiers rise by one per queued command";

    const auto lines = rig.lines();
    EXPECT_THAT(lines, ::testing::Contains("media control request action=seek source=airplay_url position=-1.000"));
    // Looked up by its full text to get at the line after it, since the refusal has to follow its
    // own request directly.
    const auto seekRequest = std::find(lines.begin(), lines.end(),
                                       "media control request action=seek source=airplay_url position=-1.000");
    ASSERT_NE(seekRequest, lines.end());
    EXPECT_EQ(*(seekRequest + 1), "media seek rejected: position is not finite or is negative");
    EXPECT_THAT(lines.back(), ::testing::MatchesRegex("media stop command=[0-9]+ reason=invalid_or_unsupported_url "
                                                      "url_bytes=24 sent=true"));
    // The stop became the current command and cleared the playback: the 40 set by the seek is
    // gone.
    const MediaPlaybackState state = rig.callback.mediaState();
    EXPECT_EQ(state.commandId, first + 4);
    EXPECT_EQ(state.rate, 0);
    EXPECT_EQ(state.position, 0);
}

TEST_F(MediaRelay, UrlRulesDecideBetweenPlayAndStop)
{
    // Each refused row breaks one rule: an escape with one hex digit instead of two, a raw space,
    // a backslash, a control character, a scheme other than HTTP(S), an empty host, a UTF-8 lead
    // byte with no continuation byte after it, and no text. A refused URL still yields one
    // message, a stop, so whatever was playing doesn't go on.
    const struct {
        const char* url;
        bool plays;
    } cases[] = {
        {"https://example.test/a%20b.mp4", true},
        {"http://example.test/a.mp4?x=1", true},
        {"https://example.test/a%2", false},
        {"https://example.test/a b.mp4", false},
        {"https://example.test/a\\b.mp4", false},
        {"https://example.test/a\x7f", false},
        {"ftp://example.test/a.mp4", false},
        {"http:///a.mp4", false},
        {"https://example.test/\xC3\x28", false},
        {"", false},
    };
    for (const auto& c : cases) {
        CallbackRig local;
        local.callback.mediaUrl(c.url, 1, 0);
        const auto commands = local.commands();
        ASSERT_EQ(commands.size(), 1u) << c.url;
        EXPECT_EQ(commands[0].type(), c.plays ? HubMessageType::MediaPlay : HubMessageType::MediaStop) << c.url;
    }
    // A null URL is handled like an empty one and also ends in a stop.
    CallbackRig absent;
    absent.callback.mediaUrl(nullptr, 1, 0);
    ASSERT_EQ(absent.commands().size(), 1u);
    EXPECT_EQ(absent.commands()[0].type(), HubMessageType::MediaStop);
    // The URL has 20 + 16384 = 16404 bytes, yet the log gives 16385: counting ends one byte past
    // 16384, which is enough to know that the text is too long.
    const std::string tooLong = "http://example.test/" + std::string(16384, 'a');
    CallbackRig longUrl;
    longUrl.callback.mediaUrl(tooLong.c_str(), 1, 0);
    EXPECT_EQ(longUrl.commands().at(0).type(), HubMessageType::MediaStop);
    EXPECT_THAT(longUrl.lastLine(), HasSubstr("url_bytes=16385 "));
}

TEST_F(MediaRelay, RendererPlayClampsItsValues)
{
    // Volume is held between 0 and 1, and NaN becomes full volume. A start or duration that is
    // negative, NaN or infinite becomes 0. The flags are 0x100 for an unmuted play and 0x300 for a
    // muted one, so the mute adds 0x200.
    const struct {
        double volume, start, duration;
        bool muted;
        double sentVolume, sentStart, sentDuration;
        std::uint32_t flags;
    } cases[] = {
        {1.7, 3, 100, false, 1.0, 3, 100, 0x100},
        {kNaN, kNaN, kNaN, true, 1.0, 0, 0, 0x300},
        {-2, -5, -1, false, 0.0, 0, 0, 0x100},
        {0.4, kInf, kInf, true, 0.4, 0, 0, 0x300},
    };
    for (const auto& c : cases) {
        CallbackRig local;
        auto callbacks = makeRendererControllerCallbacks(local.callback, local.channel);
        EXPECT_TRUE(callbacks.play("http://example.test/a.mp4", c.duration, c.start, c.volume, c.muted));
        const auto plays = local.messagesOf(HubMessageType::MediaPlay);
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_DOUBLE_EQ(double{plays[0].header.volume}, c.sentVolume);
        EXPECT_DOUBLE_EQ(double{plays[0].header.position}, c.sentStart);
        EXPECT_DOUBLE_EQ(double{plays[0].header.duration}, c.sentDuration);
        EXPECT_EQ(plays[0].header.flags, c.flags);
        EXPECT_EQ(double{plays[0].header.rate}, 0);
    }
    // Unlike the AirPlay slot, which answers a bad URL with a stop, the renderer's play returns
    // false and leaves the current playback alone.
    EXPECT_FALSE(dlna.play("rtsp://example.test/a", 0, 0, 1, false));
    EXPECT_TRUE(rig.commands().empty()) << "a refused DLNA URL sends nothing";
    EXPECT_EQ(rig.lastLine(), "dlna media play rejected: URL is not HTTP(S)");
}

TEST_F(MediaRelay, RendererCallbacksSendTheirCommands)
{
    dlna.play("http://example.test/a.mp4", 60, 0, 0.5, false);
    dlna.pause();
    dlna.resume();
    // This seek, the NaN seek and the NaN volume are refused and only logged, so eleven control
    // calls leave eight commands. The log call adds a line and no command.
    dlna.seek(-1);
    dlna.seek(kNaN);
    dlna.seek(30);
    dlna.setVolume(0.3);
    dlna.setVolume(kNaN);
    dlna.setMute(true, 2.0);
    dlna.setMute(false, 0.6);
    dlna.stop();
    dlna.log("dlna something happened");
    const auto commands = rig.commands();
    std::vector<HubMessageType> types;
    for (const auto& c : commands)
        types.push_back(c.type());
    EXPECT_THAT(types, ElementsAre(HubMessageType::MediaPlay, HubMessageType::MediaPause, HubMessageType::MediaResume,
                                   HubMessageType::MediaSeek, HubMessageType::MediaVolume, HubMessageType::MediaVolume,
                                   HubMessageType::MediaVolume, HubMessageType::MediaStop));
    // A plain volume change carries 0x002 alone. The two mute calls add 0x100, and 0x200 as well
    // when muting, which gives 0x302 and 0x102. The 2.0 passed along with the mute is cut to 1.0.
    EXPECT_EQ(commands[4].header.flags, 0x002u);
    EXPECT_DOUBLE_EQ(double{commands[4].header.volume}, 0.3);
    EXPECT_EQ(commands[5].header.flags, 0x302u);
    EXPECT_DOUBLE_EQ(double{commands[5].header.volume}, 1.0);
    EXPECT_EQ(commands[6].header.flags, 0x102u);
    // Renderer commands belong to no AirPlay sender, so the device field stays empty.
    EXPECT_EQ(hub::readText(commands[6].header.deviceId), "");
    const auto lines = rig.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "media seek rejected: position is not finite or is negative"), 2);
    EXPECT_THAT(lines, ::testing::Contains("media volume rejected: value is not finite"));
    EXPECT_EQ(lines.back(), "dlna something happened");

    // Starts at -1 to show that the query writes the values itself.
    double duration = -1, position = -1, rate = -1;
    dlna.queryPosition(duration, position, rate);
    EXPECT_EQ(rate, 0) << "a stop leaves the rate at 0";
    EXPECT_EQ(position, 0);
}

TEST_F(MediaRelay, PlaybackReportsCountOnlyForTheNewestCommand)
{
    rig.callback.mediaUrl("http://example.test/a.mp4", 1, 0);
    const std::uint64_t play = current();
    rig.callback.mediaUrl("tavrin://pause", 0, 0);
    EXPECT_EQ(current(), play + 1);
    // The pause made play + 1 the current command, so a late report about the play must not
    // overwrite what the pause set.
    EXPECT_FALSE(rig.callback.applyPlaybackState(playbackState(play, 100, 10, 1)));
    EXPECT_TRUE(rig.callback.applyPlaybackState(playbackState(play + 1, 100, 10, 1)));
    EXPECT_THAT(rig.lines(), ::testing::Contains(::testing::StartsWith(
                                 "playback update ignored command=" + std::to_string(play) + " expected="
                                 + std::to_string(play + 1) + " stopped=false index=1")));

    // The accepted report said position 10 at rate 1, so five seconds later the query answers 10 +
    // 5 = 15 without a further report.
    rig.clock.advance(5s);
    double duration = 0, position = 0, rate = 0;
    rig.callback.playbackState(&duration, &position, &rate);
    EXPECT_DOUBLE_EQ(duration, 100);
    EXPECT_DOUBLE_EQ(position, 15);
    EXPECT_DOUBLE_EQ(rate, 1);
    // Unclamped, this would be 15 + 200 = 215. The null rate pointer shows that a caller may leave
    // out a value it doesn't want.
    rig.clock.advance(200s);
    rig.callback.playbackState(&duration, &position, nullptr);
    EXPECT_DOUBLE_EQ(position, 100) << "clamped to the duration";

    // Bad numbers don't get a report refused: the duration -3 and the NaN position are both stored
    // as 0, and one second at rate 2 then moves the position to 2.
    EXPECT_TRUE(rig.callback.applyPlaybackState(playbackState(play + 1, -3, kNaN, 2)));
    rig.clock.advance(1s);
    rig.callback.playbackState(&duration, &position, &rate);
    EXPECT_EQ(duration, 0);
    EXPECT_DOUBLE_EQ(position, 2) << "no duration: nothing to clamp to";
    // With all three outputs null the call does nothing and must not crash.
    rig.callback.playbackState(nullptr, nullptr, nullptr);
}

TEST_F(MediaRelay, IgnoredReportsAreLoggedForTheFirstAndEveryHundredth)
{
    // Nothing has been played, so 77 matches no command and all 250 reports are ignored. The
    // counter takes each of them while the log gets only three lines.
    for (int i = 0; i < 250; ++i)
        rig.callback.applyPlaybackState(playbackState(77, 1, 1, 1));
    std::vector<std::string> ignored;
    for (const auto& line : rig.lines())
        ignored.push_back(line.substr(line.find("index=")));
    EXPECT_THAT(ignored, ElementsAre("index=1", "index=100", "index=200"));
    EXPECT_EQ(rig.callback.counters().ignoredPlaybackUpdates, 250u);
}

TEST_F(MediaRelay, AStopRequestFreezesTheCurrentCommandOnly)
{
    rig.callback.mediaUrl("http://example.test/a.mp4", 1, 0);
    const std::uint64_t play = current();
    ASSERT_TRUE(rig.callback.applyPlaybackState(playbackState(play, 50, 10, 1)));
    // Puts the position at 10 + 3 = 13 when the stop comes in.
    rig.clock.advance(3s);

    // One below the current identifier and zero are both refused, so a late request for an earlier
    // command can't stop the newer one.
    EXPECT_FALSE(rig.callback.applyStopRequest(play - 1));
    EXPECT_FALSE(rig.callback.applyStopRequest(0));
    EXPECT_EQ(rig.callback.mediaState().rate, 1) << "a rejected request leaves the state";
    EXPECT_TRUE(rig.callback.applyStopRequest(play));
    // The ten seconds after the stop add nothing: the position was fixed at 13 and the rate set to
    // 0 when the request was accepted.
    rig.clock.advance(10s);
    double duration = 0, position = 0, rate = 1;
    rig.callback.playbackState(&duration, &position, &rate);
    EXPECT_DOUBLE_EQ(position, 13);
    EXPECT_EQ(rate, 0);
    // The identifier is the right one here. The stop alone blocks the report, or its rate of 1
    // would set the position moving again.
    EXPECT_FALSE(rig.callback.applyPlaybackState(playbackState(play, 50, 20, 1))) << "ignored while stopped";
    const auto lines = rig.lines();
    EXPECT_THAT(lines, ::testing::Contains("media stop request rejected command=" + std::to_string(play - 1)
                                           + " expected=" + std::to_string(play)));
    EXPECT_THAT(lines, ::testing::Contains("media stop requested by controller command=" + std::to_string(play)));
    EXPECT_THAT(lines.back(), HasSubstr("stopped=true index=1"));

    rig.callback.mediaUrl("http://example.test/b.mp4", 1, 0);
    EXPECT_FALSE(rig.callback.mediaState().stopped) << "the next play clears the stop";
}

TEST_F(MediaRelay, AFailedQueueLeavesTheStateAndCountsTheFailure)
{
    rig.callback.mediaUrl("http://example.test/a.mp4", 1, 0);
    const MediaPlaybackState before = rig.callback.mediaState();
    // A stopped channel refuses whatever is queued next, which makes each send below fail.
    rig.channel.stop();
    rig.callback.mediaUrl("tavrin://pause", 0, 0);
    rig.callback.mediaUrl("http://example.test/b.mp4", 1, 0);
    dlna.setVolume(0.5);
    rig.callback.mediaUrl("ftp://x", 1, 0);
    // State follows a command only once it is queued. Otherwise the relay would expect reports for
    // an identifier the hub never received.
    EXPECT_EQ(rig.callback.mediaState().commandId, before.commandId);
    EXPECT_EQ(rig.callback.mediaState().rate, 1);
    // The pause, the second play, the volume change and the stop made from the ftp URL: one
    // failure each, from both AirPlay and the renderer.
    EXPECT_EQ(rig.callback.counters().mediaSendFailures, 4u);
}

// The main thread's reading of the hub's messages, on a real pair: reports and stop requests
// reach the current command; anything else the hub could send ends the wait with 13.
TEST(HubMessages, PollAppliesReportsAndStopRequests)
{
    CallbackRig rig;
    platform::pipe::PipeConnection hostEnd;
    platform::pipe::PipeConnection hubEnd;
    ASSERT_EQ(platform::pipe::createPair(hostEnd, hubEnd), 0);
    rig.callback.mediaUrl("http://example.test/a.mp4", 1, 0);
    const std::uint64_t play = rig.callback.mediaState().commandId;
    int stops = 0;
    // The second argument is called when a stop request is accepted; counting the calls shows
    // which requests got that far.
    const HubMessageHandler handler = mediaRelayHandler(rig.callback, [&stops] { ++stops; });

    hub::PipeByteChannel toHost(hubEnd);
    // All three messages are in the pipe before the poll, so a single call has to work through
    // them in order.
    ASSERT_TRUE(hub::writeMessage(toHost, playbackState(play, 30, 4, 1)));
    HubMessageHeader stale = hub::makeHeader(HubMessageType::MediaStopRequest);
    // Does not match the current command. The request is passed over, and the poll goes on to the
    // next message.
    stale.commandId = play + 5;
    ASSERT_TRUE(hub::writeMessage(toHost, stale));
    HubMessageHeader stop = hub::makeHeader(HubMessageType::MediaStopRequest);
    stop.commandId = play;
    ASSERT_TRUE(hub::writeMessage(toHost, stop));
    int error = -1;
    EXPECT_TRUE(pollParentMessages(hostEnd, handler, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(stops, 1) << "only the accepted request stops the renderer";
    const MediaPlaybackState state = rig.callback.mediaState();
    EXPECT_DOUBLE_EQ(state.duration, 30);
    EXPECT_DOUBLE_EQ(state.position, 4);
    EXPECT_TRUE(state.stopped);

    HubMessageHeader withPayload = playbackState(play, 1, 1, 1);
    // Type and identifier are valid, so the four payload bytes are the only reason to refuse this
    // report. A stale identifier is tolerated, a message of the wrong shape ends the poll.
    withPayload.payloadLength = 4;
    const std::uint8_t extra[4] = {};
    ASSERT_TRUE(hub::writeMessage(toHost, withPayload, extra));
    EXPECT_FALSE(pollParentMessages(hostEnd, handler, error));
    EXPECT_EQ(error, 13);
}

} // namespace
} // namespace wireless_host_test

namespace wireless_host_test {
namespace {

// Eight library threads call every slot at once while the main thread applies the hub's reports
// and stop requests and two renderer threads send their commands. Every queued media command
// carries a higher identifier than the one before it. Run under ThreadSanitizer too.
TEST(AirPlayCallbackThreads, EightLibraryThreadsOnEverySlotWhileReportsAndRendererCallsRun)
{
    CallbackRig rig;
    auto dlna = makeRendererControllerCallbacks(rig.callback, rig.channel);
    std::atomic<bool> running{true};
    // One 16x16 frame with half-size chroma planes: 256 + 64 + 64 = 384 bytes. The threads share
    // both buffers and only read them, and the buffers outlive the threads because these are
    // joined before the test returns.
    std::vector<std::uint8_t> pixels(384, 3);
    std::vector<std::uint8_t> pcm(1920, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, since the loop changes t while the threads run.
        // The rest is shared by reference.
        threads.emplace_back([&, t] {
            const std::string device = "dev-" + std::to_string(t);
            AirPlayVideoFrame video{};
            video.width = video.height = video.pitchY = 16;
            video.pitchU = video.pitchV = 8;
            video.planeYBytes = 256;
            video.planeUBytes = video.planeVBytes = 64;
            video.totalBytes = 384;
            video.data = pixels.data();
            AirPlayAudioFrame audio{};
            audio.sampleRate = 48000;
            audio.channels = 2;
            audio.bitsPerSample = 16;
            // 480 samples of two 16-bit channels, 480 * 4 = 1920 bytes, or 10 ms at 48 kHz.
            audio.byteCount = 1920;
            audio.data = pcm.data();
            rig.callback.connected("Phone", device.c_str());
            for (int i = 0; i < 300; ++i) {
                rig.callback.videoFrame(&video, "Phone", device.c_str());
                rig.callback.audioFrame(&audio, "Phone", device.c_str());
                rig.callback.volume(-10.0f, "Phone", device.c_str());
                rig.callback.log(i % 7, i % 2 == 0 ? "IPHONE_MIRROR_VIDEO_STATE\tdev\t1" : "chatter");
                double duration = 0, position = 0, rate = 0;
                rig.callback.playbackState(&duration, &position, &rate);
                const char* urls[] = {"http://example.test/a.mp4", "tavrin://pause", "tavrin://resume",
                                      "tavrin://seek", "ftp://x"};
                // The thread number shifts the starting point, so in the same round the threads
                // send different commands rather than eight plays.
                rig.callback.mediaUrl(urls[(i + t) % 5], 0.5, 3);
            }
            rig.callback.disconnected("Phone", device.c_str());
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            // Runs for as long as the library threads do, so their calls meet renderer commands
            // from beginning to end.
            while (running) {
                dlna.play("http://example.test/b.mp4", 10, 1, 0.5, false);
                dlna.pause();
                dlna.seek(2);
                dlna.setMute(true, 0.3);
                double d = 0, p = 0, rt = 0;
                dlna.queryPosition(d, p, rt);
                dlna.stop();
                dlna.log("dlna line");
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Another thread may queue a command before this report is applied. It is then ignored,
        // which is a normal outcome here, so the results aren't checked.
        const std::uint64_t current = rig.callback.mediaState().commandId;
        HubMessageHeader report = hub::makeHeader(HubMessageType::PlaybackState);
        report.commandId = current;
        report.duration = 60;
        report.position = i % 60;
        report.rate = 1;
        rig.callback.applyPlaybackState(report);
        // Forty stop requests in 2000 rounds, enough to switch often between stopped and playing
        // while new plays clear the stop.
        if (i % 50 == 0)
            rig.callback.applyStopRequest(current);
    }
    // The library threads end by themselves. The renderer threads end only once the flag is
    // cleared, so joining them before that would hang.
    for (std::size_t i = 0; i < 8; ++i)
        threads[i].join();
    running = false;
    for (std::size_t i = 8; i < threads.size(); ++i)
        threads[i].join();

    // Stopping writes out what is still queued, so the counters and the peer's headers are final
    // when they are read below.
    rig.channel.stop();
    const auto& c = rig.callback.counters();
    // 8 threads * 300 rounds.
    EXPECT_EQ(c.video, 2400u);
    EXPECT_EQ(c.audio, 2400u);
    EXPECT_EQ(c.connected, 8u);
    EXPECT_EQ(c.disconnected, 8u);
    std::uint64_t previous = 0;
    for (const auto& m : rig.peer.headers()) {
        const auto type = static_cast<HubMessageType>(m.type);
        // Volume messages whose flags are exactly 1 stay out of the order check. The renderer's
        // mute command carries 0x302 and is included.
        const bool media = type == HubMessageType::MediaPlay || type == HubMessageType::MediaStop
            || type == HubMessageType::MediaPause || type == HubMessageType::MediaResume
            || type == HubMessageType::MediaSeek || (type == HubMessageType::MediaVolume && m.flags != 1);
        if (!media)
            continue;
        // Equal identifiers fail as well. It would take only one thread drawing a number and
        // another queuing first to break this, so numbering and queuing have to act as one step.
        // Gaps are allowed.
        EXPECT_GT(std::uint64_t{m.commandId}, previous) << "media identifiers reach the pipe in order";
        previous = std::uint64_t{m.commandId};
    }
}

} // namespace
} // namespace wireless_host_test
