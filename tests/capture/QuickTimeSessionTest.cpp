/*
 * Builds phone packets by hand, passes them straight to a QuickTimeSession and compares the
 * replies, stream state, note and samples of each result with what the message builders produce.
 * The helpers sync, feed and eat assemble a body, put its length in front and hand the whole
 * packet to packetOf, so no assembler or transport takes part. A session carries clocks, counters
 * and its state from one handlePacket call to the next, which makes the order of calls inside a
 * test part of what is tested. Time comes from the fixture's ManualClock and moves only when a
 * test advances it.
 */
#include "support/WireBytes.h"
#include "sim/phone_stream/PhoneWire.h"
#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "capture/QuickTimeMessages.h"
#include "capture/QuickTimePacket.h"
#include "capture/QuickTimeSession.h"
#include "capture/HostDescription.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace tavrin::test;
using capture::QuickTimeStreamState;
using namespace std::chrono_literals;

capture::QuickTimePacket packetOf(const Bytes& wholePacket)
{
    // The parser expects the packet without its four-byte length, so the view starts at the magic.
    // A shorter input would break the precondition of subspan.
    return capture::parseQuickTimePacket(std::span(wholePacket).subspan(4));
}

// A phone request: "sync", clock id, subtype (wire order), correlation id, then the fields.
capture::QuickTimePacket sync(std::string_view wireSubtype, std::uint64_t id, std::uint64_t correlation, const Bytes& fields = {})
{
    // Four-character codes travel as little-endian integers, so their letters appear reversed:
    // "cnys" is sync. The fixed part takes 4 + 8 + 4 + 8 = 24 bytes before the fields.
    const Bytes body = text("cnys") + le64(id) + text(wireSubtype) + le64(correlation) + fields;
    // The length counts its own four bytes. A request without fields is 28 long, and one with a
    // single le64 field is 36.
    return packetOf(le32(static_cast<std::uint32_t>(4 + body.size())) + body);
}

// A minimal video sample buffer: one sample, optionally with a format description.
capture::QuickTimePacket feed(std::uint64_t clock)
{
    // The explicit size 5 is needed because the literal begins with zero bytes and would otherwise
    // end at once. The data is a big-endian length of 1 followed by that one byte.
    const Bytes buffer = text("fubs") + sim::wireChunk("sdat", std::string_view("\x00\x00\x00\x01\x65", 5)) +
                         sim::wireChunk("nsmp", le32(1));
    // The sample buffer has its own length inside the envelope, and that length also includes its
    // four bytes. Both lengths must agree with the content, or the packet no longer tests a valid
    // sample.
    const Bytes body = text("nysa") + le64(clock) + text("deef") + le32(static_cast<std::uint32_t>(4 + buffer.size())) + buffer;
    return packetOf(le32(static_cast<std::uint32_t>(4 + body.size())) + body);
}

// The audio counterpart of feed: the same envelope with another subtype, and a buffer that holds
// nothing but sample data.
capture::QuickTimePacket eat(std::uint64_t clock)
{
    const Bytes buffer = text("fubs") + sim::wireChunk("sdat", le32(0x12345678));
    const Bytes body = text("nysa") + le64(clock) + text("!tae") + le32(static_cast<std::uint32_t>(4 + buffer.size())) + buffer;
    return packetOf(le32(static_cast<std::uint32_t>(4 + body.size())) + body);
}

// Called both for the session and for the expected messages, so the two sides start from equal
// settings. Fields not set here keep their defaults.
capture::QuickTimeSessionConfig audioConfig(bool audio)
{
    capture::QuickTimeSessionConfig config;
    config.displayWidth = 1170;
    config.displayHeight = 2532;
    config.valeria = true;
    config.audio = audio;
    return config;
}

class QuickTimeSessionTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so time starts afresh. The clock also
    // outlives the sessions, which are locals of the test bodies.
    ManualClock clock;
};

TEST_F(QuickTimeSessionTest, PingIsAnsweredWithTheHostPing)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    const auto result = session.handlePacket(packetOf(capture::buildPingPacket()));
    // A fatal check, because the next line indexes the first reply.
    ASSERT_EQ(result.replies.size(), 1U);
    EXPECT_EQ(result.replies[0], capture::buildPingPacket());
    EXPECT_EQ(result.streamState, QuickTimeStreamState::PingReceived);
}

TEST_F(QuickTimeSessionTest, CwpaDescribesTheHostAndPairsTheAudioClock)
{
    // The clock is paired with or without audio. Only the audio start message depends on the
    // setting.
    for (const bool audio : {true, false}) {
        capture::QuickTimeSession session(audioConfig(audio), clock);
        const auto result = session.handlePacket(sync("apwc", 0, 0x55, le64(0x10)));
        // The vector comparison fixes the order too: video start, clock reply, then audio start.
        // The reply repeats correlation id 0x55, and the host clock is the device clock plus
        // 0x1000, so 0x10 gives 0x1010.
        std::vector<Bytes> expected{capture::buildVideoStartMessage(audioConfig(audio)), capture::buildClockReply(0x55, 0x1010)};
        if (audio) {
            expected.push_back(capture::buildAudioStartMessage(0x10));
        }
        EXPECT_EQ(result.replies, expected);
        EXPECT_EQ(result.streamState, QuickTimeStreamState::HostDescribed);
        EXPECT_EQ(session.hostAudioClock(), 0x1010U);
    }
}

TEST_F(QuickTimeSessionTest, ClockRequestsAreAnsweredWithTheirHostClocks)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    auto result = session.handlePacket(sync("prvc", 0, 1, le64(0x20)));
    // The first need goes out before the clock reply. The host clock is the device clock plus
    // 0x1000AF, here 0x1000CF.
    EXPECT_EQ(result.replies, (std::vector<Bytes>{capture::buildNeedPacket(0x20), capture::buildClockReply(1, 0x20 + 0x1000AF)}));
    EXPECT_EQ(session.needCount(), 1U);
    // This request has no fields. The answer derives from the clock id in the header: 7 + 0x10000
    // = 0x10007.
    result = session.handlePacket(sync("kolc", 7, 2));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildClockReply(2, 7 + 0x10000)});
    result = session.handlePacket(sync("weks", 0, 3));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildSkewReply(3)});
    result = session.handlePacket(sync(" !og", 0, 4));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildEmptyReply(4)});
    // A 40-byte CoreAudio stream description: an eight-byte sample rate, then eight four-byte
    // fields. Its numbers must fit together: 2 channels of 16 bits make 4 bytes per frame, and one
    // frame per packet makes 4 bytes per packet.
    const Bytes asbd = le64(std::bit_cast<std::uint64_t>(48000.0)) + text("mcpl") + le32(12) + le32(4) + le32(1) + le32(4) + le32(2) + le32(16) + le32(0);
    result = session.handlePacket(sync("tmfa", 0, 5, asbd));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildDictionaryReply(5)});
    ASSERT_TRUE(session.audioStreamDescription());
    EXPECT_EQ(session.audioStreamDescription()->channelsPerFrame, 2U);
    // None of the requests above moves the stream on, although each one was answered.
    EXPECT_EQ(result.streamState, QuickTimeStreamState::StreamInitial);
}

TEST_F(QuickTimeSessionTest, TimeCountsFromConstructionAndRestartsOnReset)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    // The reply is in nanoseconds, so 1500 ms reads as 1,500,000,000.
    clock.advance(1500ms);
    auto result = session.handlePacket(sync("emit", 0, 9));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildTimeReply(9, 1500000000)});
    // Reset takes the current time as the new zero. Without that the next answer would be
    // 1,502,000,000 instead of 2,000,000.
    session.reset();
    clock.advance(2ms);
    result = session.handlePacket(sync("emit", 0, 10));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildTimeReply(10, 2000000)});
}

TEST_F(QuickTimeSessionTest, VideoSamplesEarnNeedOnlyWhileFlowingWithAKnownClock)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    // The sample is delivered, counted and starts the flow, but a need must name the device video
    // clock, which arrives only with cvrp.
    auto result = session.handlePacket(feed(0x20));
    ASSERT_TRUE(result.videoSample);
    EXPECT_TRUE(result.replies.empty()) << "no video clock yet";
    EXPECT_EQ(result.streamState, QuickTimeStreamState::VideoFlowing);
    // Answering cvrp sends the first need, so the sample that follows brings the count to 2.
    session.handlePacket(sync("prvc", 0, 1, le64(0x20)));
    result = session.handlePacket(feed(0x20));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildNeedPacket(0x20)});
    EXPECT_EQ(session.needCount(), 2U);
    result = session.handlePacket(sync("pots", 0, 2));
    EXPECT_EQ(result.replies, std::vector<Bytes>{capture::buildEmptyReply(2)});
    EXPECT_EQ(result.streamState, QuickTimeStreamState::StreamEnded);
    // A sample after the stop must not turn the state back to VideoFlowing, and it earns no
    // further need.
    result = session.handlePacket(feed(0x20));
    EXPECT_TRUE(result.videoSample) << "a late sample is still delivered";
    EXPECT_TRUE(result.replies.empty());
    EXPECT_EQ(result.streamState, QuickTimeStreamState::StreamEnded);
    // Stopping from the host side replaces StreamEnded with HostStopping, and later samples leave
    // that state alone as well.
    session.stopMessages();
    result = session.handlePacket(feed(0x20));
    EXPECT_TRUE(result.replies.empty());
    EXPECT_EQ(result.streamState, QuickTimeStreamState::HostStopping);
    // All four feeds count, including the two that came after a stop.
    EXPECT_EQ(session.videoSamples(), 4U);
}

TEST_F(QuickTimeSessionTest, AudioSamplesAreCountedWithoutCredit)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    // The video clock is made known first, so the missing need below is due to the sample being
    // audio and not to an unknown clock.
    session.handlePacket(sync("prvc", 0, 1, le64(0x20)));
    const auto result = session.handlePacket(eat(0x10));
    ASSERT_TRUE(result.audioSample);
    EXPECT_FALSE(result.videoSample);
    EXPECT_EQ(result.audioSample->sampleData, le32(0x12345678));
    EXPECT_TRUE(result.replies.empty());
    EXPECT_EQ(result.streamState, QuickTimeStreamState::StreamInitial);
    EXPECT_EQ(session.audioPackets(), 1U);
    // The clock never advances in this test, so the stored arrival time has to equal the present
    // time exactly.
    EXPECT_EQ(session.lastAudioPacketTime(), clock.monotonicNow());
}

TEST_F(QuickTimeSessionTest, MalformedRequestsFailThePacketAndChangeNothingElse)
{
    struct Case {
        const char* name;
        capture::QuickTimePacket packet;
        const char* note;
    };
    // Most cases end just short of what is required: the first stops four bytes into the
    // eight-byte correlation id, cwpa has 7 of 8 clock bytes and afmt 39 of 40. The afmt of 40
    // zero bytes is long enough and fails on its sample rate instead. The feed ends after its
    // 16-byte header, before any sample buffer.
    const Case cases[] = {
        {"short sync", packetOf(le32(24) + text("cnys") + le64(0) + text("apwc") + le32(0)), "SYNC packet is shorter than correlation id"},
        {"short cwpa", sync("apwc", 0, 1, raw({1, 2, 3, 4, 5, 6, 7})), "CWPA has no device audio clock"},
        {"short afmt", sync("tmfa", 0, 1, Bytes(39, 0)), "AFMT has no ASBD"},
        {"zero sample rate afmt", sync("tmfa", 0, 1, Bytes(40, 0)), "invalid CoreAudio sample rate"},
        {"short cvrp", sync("prvc", 0, 1, raw({1})), "CVRP has no device video clock"},
        {"short feed", packetOf(le32(20) + text("nysa") + le64(1) + text("deef")), "media packet is shorter than FEED/EAT envelope"},
    };
    for (const Case& c : cases) {
        // Each case gets its own session, so the failed state of one cannot hide the result of the
        // next.
        capture::QuickTimeSession session(audioConfig(true), clock);
        // A valid cwpa comes first so that there is a value to lose: the audio clock 0x10 must
        // survive the bad packet, even when that packet is itself a cwpa.
        session.handlePacket(sync("apwc", 0, 1, le64(0x10)));
        const auto result = session.handlePacket(c.packet);
        EXPECT_EQ(result.streamState, QuickTimeStreamState::StreamFailed) << c.name;
        EXPECT_EQ(result.note, c.note) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        EXPECT_EQ(session.deviceAudioClock(), 0x10U) << c.name;
        EXPECT_EQ(session.deviceVideoClock(), 0U) << c.name;
        EXPECT_EQ(session.videoSamples(), 0U) << c.name;
        EXPECT_FALSE(session.audioStreamDescription()) << c.name;
    }
}

TEST_F(QuickTimeSessionTest, UnknownRequestsGetANoteAndNoAnswer)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    auto result = session.handlePacket(sync("wzyx", 0, 1));
    EXPECT_TRUE(result.replies.empty());
    // The note shows the subtype in reading order, while the packet carried it reversed.
    EXPECT_EQ(result.note, "unsupported SYNC subtype xyzw");
    EXPECT_EQ(result.streamState, QuickTimeStreamState::StreamInitial);
    // A release is accepted silently. Its length is 4 + 4 + 8 + 4 = 20, with nothing after the
    // subtype.
    result = session.handlePacket(packetOf(le32(20) + text("nysa") + le64(1) + text("sler")));
    EXPECT_TRUE(result.replies.empty() && result.note.empty());
    // A reply from the phone is only counted. Answering it would send a message nobody asked for.
    result = session.handlePacket(packetOf(capture::buildEmptyReply(3)));
    EXPECT_TRUE(result.replies.empty());
    EXPECT_EQ(session.repliesReceived(), 1U);
    result = session.handlePacket(packetOf(le32(8) + text("????")));
    EXPECT_TRUE(result.replies.empty() && result.note.empty());
}

TEST_F(QuickTimeSessionTest, StopRestartAndReconfigureMessages)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    // With no cwpa seen yet, hpa0 carries clock 1. After cwpa it carries the device audio clock,
    // while hpd0 stays at 1.
    EXPECT_EQ(session.stopMessages(), (std::vector<Bytes>{capture::buildAsynPacket(capture::fourCC("hpa0"), 1),
                                                          capture::buildAsynPacket(capture::fourCC("hpd0"), 1)}));
    EXPECT_EQ(session.state(), QuickTimeStreamState::HostStopping);
    session.handlePacket(sync("apwc", 0, 1, le64(0x10)));
    EXPECT_EQ(session.stopMessages()[0], capture::buildAsynPacket(capture::fourCC("hpa0"), 0x10));
    // Building the final message is also what moves the session to StreamEnded.
    EXPECT_EQ(session.finalHpd0Messages(), std::vector<Bytes>{capture::buildAsynPacket(capture::fourCC("hpd0"), 1)});
    EXPECT_EQ(session.state(), QuickTimeStreamState::StreamEnded);

    capture::QuickTimeSession silent(audioConfig(false), clock);
    // Without audio there is no audio stream to stop, so hpa0 is left out.
    EXPECT_EQ(silent.stopMessages(), std::vector<Bytes>{capture::buildAsynPacket(capture::fourCC("hpd0"), 1)});

    capture::QuickTimeSessionConfig native = audioConfig(false);
    native.nativeSize = true;
    capture::QuickTimeSession restarted(native, clock);
    EXPECT_EQ(restarted.videoRestartMessages(), std::vector<Bytes>{capture::buildVideoStartMessage(native)});
    // The call returns the message that stops the video and stores the new size, which the next
    // restart then announces.
    EXPECT_EQ(restarted.reconfigureDisplay(828, 1792), std::vector<Bytes>{capture::buildAsynPacket(capture::fourCC("hpd0"), 1)});
    restarted.handlePacket(sync("prvc", 0, 1, le64(0x20)));
    // This config leaves nativeSize at its default, so the restart after a resize must match a
    // message built without setting it.
    capture::QuickTimeSessionConfig resized = audioConfig(false);
    resized.displayWidth = 828;
    resized.displayHeight = 1792;
    // Now that cvrp has given the video clock, the restart also asks for a frame. The earlier
    // restart could not.
    EXPECT_EQ(restarted.videoRestartMessages(), (std::vector<Bytes>{capture::buildVideoStartMessage(resized), capture::buildNeedPacket(0x20)}));
    // The need from cvrp and the one from the restart do not add up to 2.
    EXPECT_EQ(restarted.needCount(), 1U);
}

TEST_F(QuickTimeSessionTest, ResetForgetsTheStreamButKeepsTheConfig)
{
    capture::QuickTimeSession session(audioConfig(true), clock);
    session.handlePacket(sync("apwc", 0, 1, le64(0x10)));
    session.handlePacket(sync("prvc", 0, 2, le64(0x20)));
    session.handlePacket(feed(0x20));
    // The size is changed before the reset to show that reset keeps the current config and does
    // not return to the 1170 given at construction.
    session.reconfigureDisplay(100, 200);
    session.reset();
    EXPECT_EQ(session.state(), QuickTimeStreamState::StreamInitial);
    // These are small unsigned values, so a sum of zero means that each one is zero.
    EXPECT_EQ(session.deviceAudioClock() + session.deviceVideoClock() + session.needCount() + session.videoSamples(), 0U);
    EXPECT_FALSE(session.lastVideoSampleTime());
    EXPECT_EQ(session.config().displayWidth, 100U);
}

} // namespace
