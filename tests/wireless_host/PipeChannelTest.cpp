// The host's PipeChannel on a connected pair whose far end drains, stalls or breaks.
#include "ChannelPeer.h"
#include "PipeChannel.h"

#include <gmock/gmock.h>

#include <cstring>
#include <thread>

namespace wireless_host_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using wireless_host::PipeChannel;

// Checks what the channel does when messages come in faster than the far end reads them. Most
// tests first hold the writer with one large message, so the queue fills in a known way, then
// compare the counters with what was sent and let the peer drain. Messages are numbered as they
// are accepted, and a full queue gives up audio, video or log lines before it refuses anything.
// Stopping writes the remaining messages, so it comes after draining has begun and before the
// totals are read.
constexpr auto kLimit = 10s;

HubMessageHeader videoOf(const char* deviceId)
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::VideoFrame);
    hub::setText(header.deviceId, deviceId);
    return header;
}

std::uint16_t type(HubMessageType t)
{
    return static_cast<std::uint16_t>(t);
}

// A message the writer is busy with while the far end does not read: larger than the pair's
// buffers, and of a kind that is never dropped. It stays counted in the queue while the writer
// holds it, so what follows sees the same queue whether or not the writer has taken it yet.
void blockWriter(PipeChannel& channel)
{
    // 8 MiB, built once and shared by the tests. A failed assertion below leaves only this helper,
    // not the test that called it.
    static const std::vector<std::uint8_t> big(8 << 20, 0x5A);
    ASSERT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::MediaPlay), big));
}

TEST(PipeChannel, AFullQueueRefusesControlMessagesAndGivesUpAudioFirst)
{
    ChannelPeer peer;
    PipeChannel channel(peer.hostEnd());
    blockWriter(channel);
    // The blocker and 94 pauses make 95, so the audio frame takes the last of the 96 places.
    for (int i = 0; i < 94; ++i)
        ASSERT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::MediaPause)));
    const std::uint8_t pcm[4] = {};
    ASSERT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::AudioFrame), pcm)); // the 96th
    EXPECT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::MediaPause))) << "the audio frame makes room";
    EXPECT_EQ(channel.counters().droppedAudio, 1u);
    // Only the play and pauses are left now, and neither may be dropped, so the new message is the
    // one refused.
    EXPECT_FALSE(channel.enqueue(hub::makeHeader(HubMessageType::MediaPause)));
    EXPECT_EQ(channel.counters().rejectedCapacity, 1u);

    // Reading has to start before stop, which writes out the whole queue and could not finish
    // while the blocker is stuck. The 96 messages are the blocker, 94 pauses and the pause that
    // replaced the audio.
    peer.drain();
    channel.stop();
    ASSERT_TRUE(peer.waitForMessages(96, kLimit)) << "waited for every accepted message";
    const auto headers = peer.headers();
    EXPECT_EQ(headers.size(), 96u);
    for (const auto& header : headers)
        EXPECT_NE(header.type, type(HubMessageType::AudioFrame));
}

TEST(PipeChannel, VictimsAreAudioThenVideoThenLogLines)
{
    ChannelPeer peer;
    PipeChannel channel(peer.hostEnd());
    blockWriter(channel);
    const std::uint8_t data[8] = {};
    // Queued in the reverse of the order in which they are given up, so a queue that simply
    // dropped its oldest entry would fail. The blocker, these three and 92 seeks fill the 96
    // places.
    ASSERT_TRUE(channel.sendText(HubMessageType::HostLog, "a line"));
    ASSERT_TRUE(channel.enqueue(videoOf("A"), data));
    ASSERT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::AudioFrame), data));
    for (int i = 0; i < 92; ++i)
        ASSERT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::MediaSeek)));
    // Each stop pushes out one victim: first the audio, then the video, then the log line. The
    // fourth finds none left and is refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::MediaStop)));
    EXPECT_FALSE(channel.enqueue(hub::makeHeader(HubMessageType::MediaStop)));
    const auto& c = channel.counters();
    EXPECT_EQ(c.droppedAudio, 1u);
    EXPECT_EQ(c.droppedVideo, 1u);
    EXPECT_EQ(c.droppedLog, 1u);
    EXPECT_EQ(c.droppedOther, 0u);
    EXPECT_EQ(c.rejectedCapacity, 1u);
    // Lets the writer finish the blocker, which it would otherwise still be holding when the
    // channel is destroyed.
    peer.drain();
}

TEST(PipeChannel, OnlyTheNewestVideoFrameOfASenderWaits)
{
    ChannelPeer peer;
    PipeChannel channel(peer.hostEnd());
    blockWriter(channel);
    const std::uint8_t first[3] = {1, 1, 1};
    const std::uint8_t second[3] = {2, 2, 2};
    // With the blocker as 1, these get the numbers 2, 3 and 4. The third removes number 2 and
    // joins the end of the queue, so B is written before A even though A sent first. B's frame
    // stays because replacement goes by device.
    ASSERT_TRUE(channel.enqueue(videoOf("A"), first));
    ASSERT_TRUE(channel.enqueue(videoOf("B"), first));
    ASSERT_TRUE(channel.enqueue(videoOf("A"), second));
    EXPECT_EQ(channel.counters().replacedVideo, 1u);
    EXPECT_THAT(channel.ipcSummary(), HasSubstr(" queued=3 "));

    peer.drain();
    channel.stop();
    ASSERT_TRUE(peer.waitForMessages(3, kLimit)) << "waited for the blocker and two frames";
    const auto headers = peer.headers();
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(hub::readText(headers[1].deviceId), "B");
    EXPECT_EQ(hub::readText(headers[2].deviceId), "A");
    EXPECT_EQ(std::uint64_t{headers[2].sequence}, 4u) << "the newer frame of A";
}

TEST(PipeChannel, PayloadLimitAndSequenceNumbers)
{
    ChannelPeer peer;
    peer.drain();
    PipeChannel channel(peer.hostEnd());
    std::vector<std::uint8_t> payload(PipeChannel::kMaxPayloadBytes + 1, 0);
    // One byte over the limit is refused; the same buffer one byte shorter is exactly at the limit
    // and passes.
    EXPECT_FALSE(channel.enqueue(hub::makeHeader(HubMessageType::HostLog),
                                 std::span<const std::uint8_t>(payload.data(), payload.size())));
    EXPECT_EQ(channel.counters().rejectedPayload, 1u);
    EXPECT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::HostLog),
                                std::span<const std::uint8_t>(payload.data(), payload.size() - 1)));
    EXPECT_TRUE(channel.enqueue(hub::makeHeader(HubMessageType::Ready)));
    channel.stop();
    ASSERT_TRUE(peer.waitForMessages(2, kLimit)) << "waited for both accepted messages";
    const auto headers = peer.headers();
    // The refused message took no number, so the first accepted one is 1.
    EXPECT_EQ(std::uint64_t{headers[0].sequence}, 1u);
    EXPECT_EQ(headers[0].payloadLength, PipeChannel::kMaxPayloadBytes);
    EXPECT_EQ(std::uint64_t{headers[1].sequence}, 2u);
    EXPECT_EQ(peer.payloadBytes(), PipeChannel::kMaxPayloadBytes);
    // The written bytes include the headers: two messages add 784 bytes to the payload, 392 each.
    EXPECT_THAT(channel.ipcSummary(),
                HasSubstr("written=2 queued=0 queued_bytes=0 written_bytes=" + std::to_string(PipeChannel::kMaxPayloadBytes + 784)));
}

TEST(PipeChannel, StopWritesEverythingQueuedThenRefuses)
{
    ChannelPeer peer;
    PipeChannel channel(peer.hostEnd());
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(channel.formatAndSend("line {} of {}", i, 50));
    peer.drain();
    channel.stop();
    // A second stop is allowed and changes nothing.
    channel.stop();
    EXPECT_EQ(channel.counters().written, 50u);
    EXPECT_FALSE(channel.sendText(HubMessageType::HostLog, "late"));
    EXPECT_EQ(channel.counters().rejectedClosing, 1u);
    ASSERT_TRUE(peer.waitForMessages(50, kLimit)) << "waited for every line";
}

TEST(PipeChannel, ABrokenPipeEndsTheWriterAndDiscardsTheRest)
{
    ChannelPeer peer;
    PipeChannel channel(peer.hostEnd());
    blockWriter(channel);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(channel.sendText(HubMessageType::HostLog, "queued"));
    peer.close();
    // The writer meets the broken pipe on its own thread, so the failure shows up some time after
    // the close.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (channel.counters().writeFailures == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(channel.sendText(HubMessageType::HostLog, "after"));
    // The blocker and five lines were accepted. The blocker fails in the middle of its write and
    // counts as the one write failure, and the five behind it are discarded. The line sent
    // afterwards is refused as closing and isn't among the six.
    EXPECT_THAT(channel.ipcSummary(),
                HasSubstr("enqueued=6 written=0 queued=0 queued_bytes=0 written_bytes=0 "));
    EXPECT_THAT(channel.ipcSummary(), HasSubstr("rejected_closing=1 allocation_failures=0 write_failures=1 "
                                                "last_write_error=109 write_dropped_messages=5"));
    channel.stop();
}

TEST(PipeChannel, TextFieldsAreCutToTheirLimits)
{
    ChannelPeer peer;
    peer.drain();
    PipeChannel channel(peer.hostEnd());
    const std::string longText(300, 'x');
    // Overlong text is cut and still sent: of the 300 characters, 63 fit in the device identifier
    // and 127 in the name. A null log line goes out as a message with no payload.
    ASSERT_TRUE(channel.sendClientMessage(hub::makeHeader(HubMessageType::ClientConnected), longText.c_str(),
                                          longText.c_str()));
    ASSERT_TRUE(channel.sendDeviceMetadata(longText, longText, longText));
    ASSERT_TRUE(channel.sendLogLine(HubMessageType::HostLog, nullptr));
    channel.stop();
    ASSERT_TRUE(peer.waitForMessages(3, kLimit)) << "waited for three messages";
    const auto headers = peer.headers();
    EXPECT_EQ(hub::readText(headers[0].deviceId).size(), 63u);
    EXPECT_EQ(hub::readText(headers[0].remoteName).size(), 127u);
    EXPECT_EQ(hub::readText(headers[1].model).size(), 63u);
    EXPECT_EQ(hub::readText(headers[1].osVersion).size(), 31u);
    EXPECT_EQ(headers[2].payloadLength, 0u);
}

// Eight threads at once, as the AirPlay library's callback threads are: every accepted message
// is written or accounted for as replaced or dropped. Run under ThreadSanitizer too.
TEST(PipeChannel, EightProducersAtOnce)
{
    ChannelPeer peer;
    peer.drain();
    PipeChannel channel(peer.hostEnd());
    constexpr int kPerThread = 400;
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t) {
        producers.emplace_back([&channel, t] {
            const std::string device = "device-" + std::to_string(t);
            std::vector<std::uint8_t> frame(64 * 1024, static_cast<std::uint8_t>(t));
            // The four kinds take turns, 100 of each per thread: a replaceable frame, droppable
            // audio, a droppable log line, and a volume message that is never given up.
            for (int i = 0; i < kPerThread; ++i) {
                switch (i % 4) {
                case 0:
                    // Results are ignored because a full queue may rightly refuse a message. The
                    // counters account for those below.
                    channel.sendClientMessage(hub::makeHeader(HubMessageType::VideoFrame), "sender", device.c_str(),
                                              frame);
                    break;
                case 1:
                    channel.sendClientMessage(hub::makeHeader(HubMessageType::AudioFrame), "sender", device.c_str(),
                                              std::span<const std::uint8_t>(frame.data(), 4096));
                    break;
                case 2:
                    channel.formatAndSend("producer {} line {}", t, i);
                    break;
                default:
                    channel.enqueue(hub::makeHeader(HubMessageType::MediaVolume));
                    break;
                }
            }
        });
    }
    for (auto& producer : producers)
        producer.join();
    // Called after all producers are joined, so no message is refused as closing, a case the sums
    // below don't include.
    channel.stop();
    const auto& c = channel.counters();
    // 8 * 400 = 3200 attempts, each either accepted or refused for lack of room.
    EXPECT_EQ(c.enqueued + c.rejectedCapacity, 8u * kPerThread);
    EXPECT_EQ(c.enqueued, c.written + c.replacedVideo + c.droppedAudio + c.droppedVideo + c.droppedLog);
    EXPECT_EQ(c.writeFailures, 0u);
    ASSERT_TRUE(peer.waitForMessages(c.written, kLimit)) << "waited for every written message";
    std::uint64_t last = 0;
    for (const auto& header : peer.headers()) {
        // Replaced and dropped messages leave gaps in the numbers, so they have to rise but not by
        // one.
        EXPECT_GT(std::uint64_t{header.sequence}, last) << "written in the order accepted";
        last = header.sequence;
    }
    EXPECT_THAT(channel.ipcSummary(), HasSubstr(" queued=0 queued_bytes=0 "));
}

} // namespace
} // namespace wireless_host_test
