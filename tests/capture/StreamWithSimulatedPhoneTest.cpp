/*
 * Connects a QuickTimeSession to a simulated phone through a loopback driver and checks both ends:
 * what the phone received and what the session delivered. Stream owns the parts, and its start
 * method starts the phone, advances the clock and runs the driver. Messages the host sends
 * unasked, such as a stop or a restart, are passed to sendToPhone by the test, followed by another
 * run where the phone's reaction matters. The bytes recorded from the phone can also be replayed
 * through a new assembler and session, to show that read boundaries do not change the outcome.
 */
#include "sim/phone_stream/LoopbackStreamDriver.h"
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_stream/VideoFixture.h"
#include "capture/LittleEndian.h"
#include "capture/QuickTimeMessages.h"
#include "capture/QuickTimePacketAssembler.h"
#include "capture/QuickTimeSession.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using capture::QuickTimeStreamState;
using namespace std::chrono_literals;

const sim::VideoFixture& h264Fixture()
{
    // Loaded once, on first use, and kept until the program ends. The phone options hold a pointer
    // to it, so it has to outlive every phone.
    static const sim::VideoFixture fixture = sim::VideoFixture::load("h264_high_1170x2532");
    return fixture;
}

// Used by the live stream and by replay alike. If the two differed, the start messages in their
// transcripts would differ too.
capture::QuickTimeSessionConfig hostConfig()
{
    capture::QuickTimeSessionConfig config;
    config.displayWidth = 1170;
    config.displayHeight = 2532;
    config.frameRate = 60;
    config.valeria = true;
    config.audio = true;
    return config;
}

sim::StreamPhoneOptions phoneOptions(std::size_t frames)
{
    sim::StreamPhoneOptions options;
    // Only the address is stored. The frames stay in the shared fixture.
    options.video = &h264Fixture();
    options.frameLimit = frames;
    return options;
}

// One phone, one session and the loop between them.
struct Stream {
    // The driver works on the phone and session held in this same object, so tests can read either
    // end directly after a run.
    explicit Stream(sim::StreamPhoneOptions options, capture::QuickTimeSessionConfig config = hostConfig())
        : phone(std::move(options)), session(config, clock), driver(phone, session)
    {
    }
    void start(std::size_t readSize = 16384)
    {
        phone.start();
        // The session was built at clock zero, so a time request during the run reads exactly 250
        // ms. The clock then stands still, which makes the reply repeatable.
        clock.advance(250ms);
        driver.run(readSize);
    }

    // Members are built in the order they are declared. The session needs the clock and the driver
    // needs both phone and session, so moving the driver up would hand it objects that do not
    // exist yet.
    tavrin::test::ManualClock clock;
    sim::SimulatedStreamPhone phone;
    capture::QuickTimeSession session;
    sim::LoopbackStreamDriver driver;
};

// The host's replies, concatenated in order, and every sample's data: what a replay must match.
std::vector<std::vector<std::uint8_t>> transcriptOf(const std::vector<capture::QuickTimeHandleResult>& results)
{
    // Within one result the replies come first, then video, then audio. States and notes are not
    // part of the comparison.
    std::vector<std::vector<std::uint8_t>> transcript;
    for (const capture::QuickTimeHandleResult& result : results) {
        for (const auto& reply : result.replies) {
            transcript.push_back(reply);
        }
        if (result.videoSample) {
            transcript.push_back(result.videoSample->sampleData);
        }
        if (result.audioSample) {
            transcript.push_back(result.audioSample->sampleData);
        }
    }
    return transcript;
}

// The cuts are end offsets in ascending order: {5, 100} pushes bytes 0 to 4, then 5 to 99. The
// last cut must be the full size or the tail is never fed, and a cut below its predecessor would
// make the unsigned length wrap.
std::vector<capture::QuickTimeHandleResult> replay(std::span<const std::uint8_t> bytes, const std::vector<std::size_t>& cuts)
{
    tavrin::test::ManualClock clock;
    capture::QuickTimeSession session(hostConfig(), clock);
    // Must match the advance in Stream::start, because the time reply is part of the transcript.
    clock.advance(250ms);
    capture::QuickTimePacketAssembler assembler;
    std::vector<capture::QuickTimeHandleResult> results;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // One push may complete no packet or several, so the assembler has to live across all the
        // cuts.
        for (const capture::QuickTimePacket& packet : assembler.push(bytes.subspan(from, cut - from))) {
            results.push_back(session.handlePacket(packet));
        }
        from = cut;
    }
    return results;
}

TEST(StreamWithSimulatedPhoneTest, HandshakeAnswersEveryRequestAndPairsTheClocks)
{
    Stream stream(phoneOptions(10));
    stream.start();
    // The order follows from single requests: cwpa gives hpd1, rply, hpa1, and cvrp gives need,
    // rply. The remaining entries are lone replies.
    const std::vector<std::string> expectedStart{"ping", "asyn:hpd1", "rply", "asyn:hpa1", "rply", "asyn:need", "rply",
                                                 "rply", "rply", "rply", "rply"};
    const std::vector<std::string> sequence = stream.phone.replySequence();
    // Guards the fixed step of 11 entries in the next check.
    ASSERT_GE(sequence.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(sequence.begin(), sequence.begin() + 11), expectedStart);
    // Built only to read the default device clocks. The frame count plays no part.
    const sim::StreamPhoneOptions options = phoneOptions(0);
    EXPECT_EQ(stream.phone.hostAudioClock(), options.deviceAudioClock + 0x1000);
    EXPECT_EQ(stream.phone.hostVideoClock(), options.deviceVideoClock + 0x1000AF);
    // The clok request is addressed to the host video clock, so the two offsets add up to 0x1100AF
    // above the device clock.
    EXPECT_EQ(stream.phone.hostClokClock(), options.deviceVideoClock + 0x1000AF + 0x10000);
    const auto time = stream.phone.timeRecord();
    // The record is laid out like a CoreMedia time: an eight-byte value, four-byte timescale,
    // four-byte flags and eight-byte epoch. 250,000,000 over 1,000,000,000 is the quarter second
    // from Stream::start, and flag 1 marks the time as valid.
    ASSERT_TRUE(time && time->size() == 24);
    EXPECT_EQ(capture::readU64Le(*time, 0), 250000000U);
    EXPECT_EQ(capture::readU32Le(*time, 8), 1000000000U);
    EXPECT_EQ(capture::readU32Le(*time, 12), 1U);
    EXPECT_EQ(capture::readU64Le(*time, 16), 0U);
    EXPECT_EQ(stream.phone.skew(), 48000.0);
    EXPECT_EQ(stream.session.deviceAudioClock(), options.deviceAudioClock);
    ASSERT_TRUE(stream.session.audioStreamDescription());
    EXPECT_EQ(stream.session.audioStreamDescription()->sampleRate, 48000.0);
}

TEST(StreamWithSimulatedPhoneTest, VideoFlowsOneFramePerNeedWithAudioBeside)
{
    Stream stream(phoneOptions(12));
    stream.start();
    const std::vector<media::SampleBuffer> video = stream.driver.videoSamples();
    // Fatal, since the checks below index the samples directly.
    ASSERT_EQ(video.size(), 12U);
    EXPECT_EQ(stream.session.videoSamples(), 12U);
    EXPECT_EQ(stream.session.needCount(), 13U); // cvrp, then one after every sample
    EXPECT_EQ(stream.phone.needsReceived(), 13U);
    EXPECT_EQ(stream.session.state(), QuickTimeStreamState::VideoFlowing);
    ASSERT_TRUE(video[0].formatDescription);
    EXPECT_FALSE(video[1].formatDescription) << "the phone sends its format once";
    // The session remembers the format from the first sample, so it is still available after
    // samples that carry none.
    ASSERT_TRUE(stream.session.videoFormat());
    const media::FormatDescription& format = *stream.session.videoFormat();
    EXPECT_EQ(format.codec(), media::VideoCodec::H264);
    EXPECT_EQ(format.width, 1170U);
    EXPECT_EQ(format.height, 2532U);
    EXPECT_EQ(format.nalLengthSize, 4U);
    EXPECT_EQ(format.sequenceParameterSets.size(), 1U);
    EXPECT_EQ(format.pictureParameterSets.size(), 1U);
    for (std::size_t n = 0; n < video.size(); ++n) {
        // Sample data must come through byte for byte. This also needs a fixture with at least as
        // many access units as frames requested.
        EXPECT_EQ(video[n].sampleData, h264Fixture().accessUnits[n]) << n;
        EXPECT_EQ(video[n].sampleCount, 1U);
        EXPECT_EQ(video[n].orientation, 1U);
        ASSERT_EQ(video[n].timings.size(), 1U);
        // Frames are 16,666,666 ns apart and the result is in units of 100 ns. Multiplying before
        // dividing matters: frame 3 gives 49,999,998 / 100 = 499,999, while three times the
        // rounded step would be 499,998.
        EXPECT_EQ(video[n].timings[0].presentationTimeStamp.toHundredNanoseconds(), static_cast<std::int64_t>(n) * 16666666 / 100);
    }
    const std::vector<media::SampleBuffer> audio = stream.driver.audioSamples();
    ASSERT_EQ(audio.size(), 12U);
    // 800 frames at 48,000 per second last one sixtieth of a second, the length of a video frame.
    // With 2 channels of 16 bits each takes 4 bytes, hence 3200.
    EXPECT_EQ(audio[0].sampleCount, 800U);
    EXPECT_EQ(audio[0].sampleData.size(), 3200U);
    ASSERT_TRUE(stream.session.audioFormat());
    ASSERT_TRUE(stream.session.audioFormat()->audioDescription);
    EXPECT_EQ(stream.session.audioFormat()->audioDescription->channelsPerFrame, 2U);
    EXPECT_EQ(stream.session.audioFormat()->audioDescription->bitsPerChannel, 16U);
}

TEST(StreamWithSimulatedPhoneTest, ReplaysGiveTheSameTranscriptWhereverReadsEnd)
{
    Stream stream(phoneOptions(4));
    stream.start();
    const std::vector<std::uint8_t>& bytes = stream.driver.phoneBytes();
    // A single cut at the end delivers the whole recording in one push. That result is checked
    // against the live run first, so the comparisons below rest on a transcript known to match it.
    const auto expected = transcriptOf(replay(bytes, {bytes.size()}));
    ASSERT_TRUE(expected == transcriptOf(stream.driver.results()));
    // Every split point of the handshake and well into the first frame.
    const std::size_t splitLimit = std::min<std::size_t>(bytes.size(), 2048);
    // The range includes cut 0, where the first push is empty and must neither produce a packet
    // nor disturb the next push.
    for (std::size_t cut = 0; cut <= splitLimit; ++cut) {
        // Comparing inside ASSERT_TRUE keeps a failure from printing whole frames, and stops at
        // the first bad cut.
        ASSERT_TRUE(transcriptOf(replay(bytes, {cut, bytes.size()})) == expected) << "cut at " << cut;
    }
    // Fixed read sizes over the whole stream, down to single bytes.
    for (const std::size_t readSize : {1U, 3U, 511U, 16384U}) {
        std::vector<std::size_t> cuts;
        // The end is added after the loop, so it appears once even when the size is a multiple of
        // the read size. Ten bytes read by threes give 3, 6, 9, 10.
        for (std::size_t at = readSize; at < bytes.size(); at += readSize) {
            cuts.push_back(at);
        }
        cuts.push_back(bytes.size());
        EXPECT_TRUE(transcriptOf(replay(bytes, cuts)) == expected) << "reads of " << readSize;
    }
}

TEST(StreamWithSimulatedPhoneTest, AHostThatGreetsFirstIsAnsweredInKind)
{
    Stream stream(phoneOptions(2));
    // The phone is not started here. The host's ping is what sets it talking, and its own ping is
    // then answered by the session, which makes two pings received.
    stream.driver.sendToPhone({capture::buildPingPacket()});
    stream.driver.run();
    EXPECT_EQ(stream.driver.videoSamples().size(), 2U);
    const std::vector<std::string> sequence = stream.phone.replySequence();
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "ping"), 2) << "the greeting and the answer to the phone's ping";
    EXPECT_EQ(stream.session.state(), QuickTimeStreamState::VideoFlowing);
}

TEST(StreamWithSimulatedPhoneTest, SmallReadsDriveTheSameExchange)
{
    Stream stream(phoneOptions(3));
    // The length and magic alone take 8 bytes, so with reads of 7 no packet arrives whole.
    stream.start(7);
    EXPECT_EQ(stream.driver.videoSamples().size(), 3U);
    EXPECT_EQ(stream.session.state(), QuickTimeStreamState::VideoFlowing);
}

TEST(StreamWithSimulatedPhoneTest, PhoneStopEndsTheStream)
{
    sim::StreamPhoneOptions options = phoneOptions(20);
    // The stop comes well before the limit of 20 frames, so the four samples below are due to the
    // phone's stop and not to running out of video.
    options.phoneStopAfterFrames = 4;
    Stream stream(options);
    stream.start();
    EXPECT_EQ(stream.driver.videoSamples().size(), 4U);
    EXPECT_EQ(stream.session.state(), QuickTimeStreamState::StreamEnded);
    EXPECT_TRUE(stream.phone.stopped());
}

TEST(StreamWithSimulatedPhoneTest, HostStopIsReleasedByThePhone)
{
    // The phone normally sends two releases after a stop. The second pass drops one, and the
    // session must behave the same.
    for (const bool missingSecond : {false, true}) {
        sim::StreamPhoneOptions options = phoneOptions(3);
        options.missingSecondRels = missingSecond;
        Stream stream(options);
        stream.start();
        stream.driver.sendToPhone(stream.session.stopMessages());
        stream.driver.run();
        EXPECT_EQ(stream.phone.releasesSent(), missingSecond ? 1U : 2U);
        // Releases alone do not end the stream. The session waits in HostStopping until the final
        // message is requested.
        EXPECT_EQ(stream.session.state(), QuickTimeStreamState::HostStopping);
        // No run follows: requesting the message has already changed the state, and the phone
        // records what it is sent at once.
        stream.driver.sendToPhone(stream.session.finalHpd0Messages());
        EXPECT_EQ(stream.session.state(), QuickTimeStreamState::StreamEnded);
        const std::vector<std::string> sequence = stream.phone.replySequence();
        // Exactly these three come last, so the host sent nothing else between the stop and the
        // final hpd0.
        EXPECT_EQ(std::vector<std::string>(sequence.end() - 3, sequence.end()),
                  (std::vector<std::string>{"asyn:hpa0", "asyn:hpd0", "asyn:hpd0"}));
    }
}

TEST(StreamWithSimulatedPhoneTest, ReconfiguredDisplayRestartsVideoWithAFreshFormat)
{
    Stream stream(phoneOptions(6));
    stream.start();
    sim::StreamPhoneOptions options = phoneOptions(6);
    stream.driver.sendToPhone(stream.session.reconfigureDisplay(828, 1792));
    stream.driver.run();
    // Counted before the restart, to show that the resize itself produced no extra frames beyond
    // the six.
    const std::size_t before = stream.driver.videoSamples().size();
    stream.driver.sendToPhone(stream.session.videoRestartMessages());
    stream.driver.run();
    EXPECT_EQ(before, 6U);
    const std::vector<std::string> sequence = stream.phone.replySequence();
    // One from the handshake and one from the restart.
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "asyn:hpd1"), 2);
    // The restart sends hpd1 and then, as the video clock is known, a need. When the need is the
    // last message received, hpd1 is the one before it.
    const auto& hpd1 = stream.phone.received().back().subtype == "need" ? stream.phone.received()[stream.phone.received().size() - 2]
                                                                         : stream.phone.received().back();
    EXPECT_EQ(hpd1.subtype, "hpd1");
    EXPECT_EQ(hpd1.length, 219U) << "the new display size travels";
}

TEST(StreamWithSimulatedPhoneTest, OrientationAttachmentsFollowThePhone)
{
    sim::StreamPhoneOptions options = phoneOptions(6);
    // Each pair is a frame index and the orientation from that frame on. Frames 0 and 1 keep the
    // default 1, frames 2 and 3 get 3, and frames 4 and 5 get 4.
    options.orientationAtFrame = {{2, 3}, {4, 4}};
    Stream stream(options);
    stream.start();
    std::vector<std::uint32_t> orientations;
    for (const media::SampleBuffer& sample : stream.driver.videoSamples()) {
        // The value 99 stands for a missing attachment, so a sample without one shows up as a
        // mismatch in the list.
        orientations.push_back(sample.orientation.value_or(99));
    }
    EXPECT_EQ(orientations, (std::vector<std::uint32_t>{1, 1, 3, 3, 4, 4}));
}

TEST(StreamWithSimulatedPhoneTest, FaultsOfThePhoneReachTheHostAsTheyWould)
{
    {
        sim::StreamPhoneOptions options = phoneOptions(5);
        // The session speaks only in answer to a packet, so a phone that never pings leaves it
        // with no results and in its first state.
        options.noPing = true;
        Stream stream(options);
        stream.start();
        EXPECT_TRUE(stream.driver.results().empty());
        EXPECT_EQ(stream.session.state(), QuickTimeStreamState::StreamInitial);
    }
    {
        sim::StreamPhoneOptions options = phoneOptions(10);
        options.silenceAfterFrames = 3;
        Stream stream(options);
        stream.start();
        EXPECT_EQ(stream.driver.videoSamples().size(), 3U);
        // Shows that the phone really had nothing left to send, and that the driver did not merely
        // stop reading.
        EXPECT_FALSE(stream.phone.hasOutgoing());
    }
    {
        sim::StreamPhoneOptions options = phoneOptions(2);
        // A size of zero is passed on as it came, and the samples are still delivered.
        options.zeroDimensions = true;
        Stream stream(options);
        stream.start();
        ASSERT_TRUE(stream.session.videoFormat());
        EXPECT_EQ(stream.session.videoFormat()->width, 0U);
        EXPECT_EQ(stream.session.videoFormat()->height, 0U);
        EXPECT_EQ(stream.driver.videoSamples().size(), 2U);
    }
    // The value 7 is less than the length and magic take together, and 0x4000001 is one byte over
    // 64 MiB. Both ends of the range give the same failure text.
    for (const std::uint32_t badLength : {7U, 0x4000001U}) {
        sim::StreamPhoneOptions options = phoneOptions(10);
        options.badLengthAfterFrames = 2;
        options.badLengthValue = badLength;
        Stream stream(options);
        stream.start();
        EXPECT_EQ(stream.driver.assemblerFailure(), "invalid QuickTime USB packet length");
        // Only an upper bound: nothing after the bad length may come through as a frame.
        EXPECT_LE(stream.driver.videoSamples().size(), 2U);
    }
    {
        sim::StreamPhoneOptions options = phoneOptions(10);
        // An incomplete packet is not an error. The assembler keeps its bytes and waits, unlike
        // with a bad length.
        options.cutMidPacketAfterFrames = 2;
        Stream stream(options);
        stream.start();
        EXPECT_EQ(stream.driver.videoSamples().size(), 2U);
        EXPECT_GT(stream.driver.assembler().carriedBytes(), 0U) << "half a packet waits for the rest";
        EXPECT_FALSE(stream.driver.assemblerFailure());
    }
}

} // namespace
