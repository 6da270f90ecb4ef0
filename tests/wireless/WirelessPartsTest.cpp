// The hub's pure parts: command-line quoting, display profiles, I420 to NV12 and the media queue.
#include "wireless/DisplayCapability.h"
#include "wireless/HostCommandLine.h"
#include "wireless/I420ToNv12.h"
#include "wireless/MediaCommandQueue.h"

#include "platform/process.h"
#include "sim/wireless_host/I420Header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using capture::MediaCommand;
using capture::MediaCommandQueue;

TEST(HostCommandLine, QuotesEveryArgumentSoItSplitsBackTheSame)
{
    for (const std::u16string text : {u"plain", u"with space", u"say \"hi\"", u"ends\\", u"a\\\\\"b", u"", u"C:\\dir\\"}) {
        const std::u16string line = u"x " + capture::quoteCommandLineArgument(text);
        const auto split = platform::process::splitCommandLine<char16_t>(line);
        ASSERT_EQ(split.size(), 2u);
        EXPECT_EQ(split[1], text);
    }
    EXPECT_EQ(capture::quoteCommandLineArgument(u"ends\\"), u"\"ends\\\\\"");
    EXPECT_EQ(capture::quoteCommandLineArgument(u"say \"hi\""), u"\"say \\\"hi\\\"\"");
}

TEST(HostCommandLine, HasTheFixedOrderAndTail)
{
    capture::HostLaunchParameters p;
    p.hostPath = u"/opt/Wireless/Tavrin.WirelessHost";
    p.pipeName = u"\\\\.\\pipe\\Tavrin-AirPlay-Hub-7-{G}";
    p.stopEventName = u"Local\\Tavrin-AirPlay-Hub-Stop-7-{G}";
    p.receiverName = u"Desk \"A\"";
    p.parentProcessId = 7;
    p.width = 2880;
    p.height = 2880;
    p.fps = 60;
    EXPECT_EQ(capture::buildHostCommandLine(p),
              u"\"/opt/Wireless/Tavrin.WirelessHost\" --pipe \"\\\\.\\pipe\\Tavrin-AirPlay-Hub-7-{G}\" --stop-event "
              u"\"Local\\Tavrin-AirPlay-Hub-Stop-7-{G}\" --name \"Desk \\\"A\\\"\" --parent-pid 7 --width 2880 --height "
              u"2880 --fps 60 --mode combined --raop-port 5001 --airplay-port 7001");
}

TEST(DisplayCapability, AcceptsTheListedProfilesOnly)
{
    struct Case {
        std::uint32_t w, h, fps;
        bool accepted;
    };
    for (const Case& c : {Case{2880, 2880, 60, true}, Case{2868, 2868, 60, true}, Case{2556, 2556, 60, true},
                          Case{2880, 5120, 60, true}, Case{5120, 2880, 60, true}, Case{2360, 2360, 60, true},
                          Case{2732, 2732, 60, true}, Case{1920, 1080, 60, true}, Case{1080, 1920, 60, true},
                          Case{1280, 720, 30, true}, Case{720, 1280, 30, true}, Case{960, 540, 30, true},
                          Case{540, 960, 30, true}, Case{2868, 2868, 30, false}, Case{3000, 3000, 60, false},
                          Case{1920, 1080, 30, false}, Case{1280, 720, 60, false}, Case{1179, 1179, 60, false},
                          Case{0, 0, 60, false}})
        EXPECT_EQ(capture::isSupportedDisplayCapability(c.w, c.h, c.fps), c.accepted) << c.w << "x" << c.h << "@" << c.fps;
}

TEST(I420ToNv12, OnePixelPicture)
{
    const HubMessageHeader header = tavrin::test::i420FrameHeader(1, 1);
    const std::vector<std::uint8_t> payload{10, 20, 30};
    std::vector<std::uint8_t> out;
    std::uint32_t stride = 0;
    ASSERT_TRUE(capture::convertI420ToNv12(header, payload, out, stride));
    EXPECT_EQ(stride, 2u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 0, 20, 30}));
}

TEST(I420ToNv12, PaddedRowsAndOddSizeInterleaveChroma)
{
    HubMessageHeader header = tavrin::test::i420FrameHeader(3, 3);
    header.pitchY = 4;
    header.pitchU = header.pitchV = 3;
    header.planeYBytes = 12;
    header.planeUBytes = header.planeVBytes = 6;
    header.payloadLength = 24;
    std::vector<std::uint8_t> payload(24);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i + 1);
    std::vector<std::uint8_t> out;
    std::uint32_t stride = 0;
    ASSERT_TRUE(capture::convertI420ToNv12(header, payload, out, stride));
    EXPECT_EQ(stride, 4u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, // luma
                                              13, 19, 14, 20, 16, 22, 17, 23}));   // U/V pairs
}

TEST(I420ToNv12, FullHdFrameOfExactPlaneSizes)
{
    const HubMessageHeader header = tavrin::test::i420FrameHeader(1920, 1080);
    const std::vector<std::uint8_t> payload(header.payloadLength, 7);
    std::vector<std::uint8_t> out;
    std::uint32_t stride = 0;
    ASSERT_TRUE(capture::convertI420ToNv12(header, payload, out, stride));
    EXPECT_EQ(stride, 1920u);
    EXPECT_EQ(out.size(), (1080u + 540u) * 1920u);
}

TEST(I420ToNv12, InconsistentPlanesAreRefused)
{
    std::vector<std::uint8_t> out;
    std::uint32_t stride = 0;
    const std::vector<std::uint8_t> payload(tavrin::test::i420FrameHeader(64, 64).payloadLength);
    const std::vector<std::function<void(HubMessageHeader&)>> breakers = {
        [](HubMessageHeader& h) { h.planeYBytes -= 1; },
        [](HubMessageHeader& h) { h.planeUBytes -= 1; },
        [](HubMessageHeader& h) { h.planeVBytes -= 1; },
        [](HubMessageHeader& h) { h.pitchY = 63; },
        [](HubMessageHeader& h) { h.pitchU = 31; },
        [](HubMessageHeader& h) { h.pitchV = 31; },
        [](HubMessageHeader& h) { h.width = 0; },
        [](HubMessageHeader& h) { h.height = 0; },
        [](HubMessageHeader& h) { h.width = 8193; h.pitchY = 8193; h.pitchU = h.pitchV = 4097; },
        [](HubMessageHeader& h) { h.payloadLength -= 1; },
        [](HubMessageHeader& h) { h.planeYBytes = 0xFFFFFFFF; h.payloadLength = 0xFFFFFFFF; }, // sums past 32 bits
        [](HubMessageHeader& h) { h.pitchY = 0x80000000; },
    };
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        HubMessageHeader header = tavrin::test::i420FrameHeader(64, 64);
        breakers[i](header);
        EXPECT_FALSE(capture::convertI420ToNv12(header, payload, out, stride)) << "case " << i;
    }
}

MediaCommand command(std::uint64_t id, capture::MediaCommandType type, std::uint32_t mute = 0)
{
    MediaCommand c;
    c.id = id;
    c.type = static_cast<std::uint32_t>(type);
    c.mute = mute;
    return c;
}

std::vector<std::uint64_t> drain(MediaCommandQueue& queue, std::vector<std::uint32_t>* mutes = nullptr)
{
    std::vector<std::uint64_t> ids;
    for (MediaCommand c = queue.take(); c.id != 0; c = queue.take()) {
        ids.push_back(c.id);
        if (mutes)
            mutes->push_back(c.mute);
    }
    return ids;
}

TEST(MediaCommandQueue, VolumeCommandsFoldAndKeepAMuteStateOnlyEarlierOnesCarried)
{
    using T = capture::MediaCommandType;
    MediaCommandQueue queue;
    EXPECT_TRUE(queue.push(command(10, T::Play)));
    EXPECT_TRUE(queue.push(command(11, T::Volume, 3)));
    EXPECT_TRUE(queue.push(command(12, T::Volume, 0)));
    EXPECT_TRUE(queue.push(command(13, T::Volume, 0)));
    std::vector<std::uint32_t> mutes;
    EXPECT_EQ(drain(queue, &mutes), (std::vector<std::uint64_t>{10, 13}));
    EXPECT_EQ(mutes, (std::vector<std::uint32_t>{0, 3}));
}

TEST(MediaCommandQueue, VolumeBeforeThePlayStaysAndAnExplicitMuteWins)
{
    using T = capture::MediaCommandType;
    MediaCommandQueue queue;
    queue.push(command(1, T::Volume, 3));
    queue.push(command(2, T::Play));
    queue.push(command(3, T::Volume, 3));
    queue.push(command(4, T::Volume, 1)); // says "unmuted" itself
    std::vector<std::uint32_t> mutes;
    EXPECT_EQ(drain(queue, &mutes), (std::vector<std::uint64_t>{1, 2, 4}));
    EXPECT_EQ(mutes.back(), 1u);
}

TEST(MediaCommandQueue, StaleIdsAreDroppedAndIdsMayJump)
{
    using T = capture::MediaCommandType;
    MediaCommandQueue queue;
    EXPECT_FALSE(queue.push(command(0, T::Play)));
    EXPECT_TRUE(queue.push(command(5, T::Play)));
    EXPECT_FALSE(queue.push(command(5, T::Play)));
    EXPECT_FALSE(queue.push(command(4, T::Stop)));
    EXPECT_TRUE(queue.push(command(11, T::Pause)));
    EXPECT_EQ(queue.lastAcceptedId(), 11u);
    EXPECT_EQ(drain(queue), (std::vector<std::uint64_t>{5, 11}));
    queue.clear();
    EXPECT_EQ(queue.lastAcceptedId(), 0u);
    EXPECT_TRUE(queue.push(command(1, T::Play)));
}

TEST(MediaCommandQueue, FullQueueGivesUpTheOldestTransientCommandFirst)
{
    using T = capture::MediaCommandType;
    MediaCommandQueue plays;
    for (std::uint64_t id = 1; id <= 65; ++id)
        plays.push(command(id, T::Play));
    const auto ids = drain(plays);
    ASSERT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids.front(), 2u);

    MediaCommandQueue mixed;
    for (std::uint64_t id = 1; id <= 64; ++id)
        mixed.push(command(id, id == 30 ? T::Pause : T::Play));
    mixed.push(command(65, T::Play));
    const auto kept = drain(mixed);
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.front(), 1u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 30u), 0);
}

} // namespace
