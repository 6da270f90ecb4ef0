// The renderer's plain logic: which formats play, the buffer plan, the levels, the enqueue and
// catch-up rule and the gain ramp. The output here never opens, so the render thread never
// reads the ring.
#include "media/WasapiRenderer.h"

#include "support/LogCapture.h"
#include "support/PcmAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using media::WasapiRenderer;
using tavrin::test::LogCapture;

media::AudioStreamBasicDescription pcm(double rate = 48000.0, std::uint32_t channels = 2)
{
    return tavrin::test::pcmFormat(rate, channels);
}

std::unique_ptr<WasapiRenderer> renderer(const media::AudioStreamBasicDescription& format = pcm(), float volume = 1.0f,
                                         std::uint32_t profile = 0, bool enabled = true)
{
    return std::make_unique<WasapiRenderer>(format, enabled, volume, profile, std::make_shared<tavrin::test::UnreachableAudioOutput>());
}

std::vector<std::uint8_t> frames(std::uint64_t count, std::int16_t value = 1000, std::uint32_t channels = 2)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t i = 0; i < count * channels; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return bytes;
}

std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t index)
{
    return static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

class WasapiRendererLogicTest : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::useTestLogFile(); }
};

TEST_F(WasapiRendererLogicTest, OnlyInterleavedSigned16BitPcmInRangeIsPlayable)
{
    auto floatPcm = pcm();
    floatPcm.formatFlags = 0x09;
    auto bigEndian = pcm();
    bigEndian.formatFlags = 0x0E;
    auto nonInterleaved = pcm();
    nonInterleaved.formatFlags = 0x2C;
    auto bits24 = pcm();
    bits24.bitsPerChannel = 24;
    auto wrongFrame = pcm();
    wrongFrame.bytesPerFrame = 6;
    auto notLpcm = pcm();
    notLpcm.formatId = 0x61616320;
    auto packedAligned = pcm();
    packedAligned.formatFlags = 0x04 | 0x08 | 0x10;
    const media::AudioStreamBasicDescription rejected[] = {
        floatPcm, bigEndian, nonInterleaved, bits24, wrongFrame, notLpcm, pcm(7999.0), pcm(192001.0),
        pcm(std::numeric_limits<double>::quiet_NaN()), pcm(48000.0, 9), pcm(48000.0, 0)};
    for (const auto& format : rejected) {
        EXPECT_FALSE(media::isPlayablePcmFormat(format));
        EXPECT_FALSE(media::planWasapiBuffer(format, 0).ok);
    }
    for (const auto& format : {pcm(), pcm(8000.0, 1), pcm(192000.0, 8), packedAligned})
        EXPECT_TRUE(media::isPlayablePcmFormat(format));

    auto floatFormat = pcm();
    floatFormat.formatFlags = 0x09;
    try {
        renderer(floatFormat);
        FAIL() << "float samples were accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(),
                     "unsupported QuickTime audio format id=0x6C70636D flags=0x9 rate=48000 channels=2 bits=16 bpf=4");
    }
}

TEST_F(WasapiRendererLogicTest, RingAndLevelsFollowTheProfile)
{
    struct Case {
        double rate;
        std::uint32_t profile;
        std::uint64_t capacity, startup, highWater;
    };
    const Case cases[] = {
        {48000, 0, 8192, 3072, 4096},
        {192000, 0, 32000, 3072, 4096},
        {48000, 1, 24000, 8640, 19200},
        {44100, 1, 22050, 7938, 17640},
        {48000, 5, 8192, 3072, 4096},
    };
    for (const Case& c : cases) {
        auto r = renderer(pcm(c.rate), 1.0f, c.profile);
        EXPECT_EQ(r->capacityFrames(), c.capacity) << c.rate << " profile " << c.profile;
        EXPECT_EQ(r->levels().startup, c.startup);
        EXPECT_EQ(r->levels().highWater, c.highWater);
    }
}

TEST_F(WasapiRendererLogicTest, LevelsGrowWithThePacketsAndTheEndpointBuffer)
{
    EXPECT_EQ(media::computeWasapiLevels(1024, 8192, 1056, 3072, 4096).startup, 3072u);
    EXPECT_EQ(media::computeWasapiLevels(1024, 8192, 1056, 3072, 4096).highWater, 4096u);
    const auto big = media::computeWasapiLevels(3000, 8192, 2000, 3072, 4096);
    EXPECT_EQ(big.startup, 5000u);
    EXPECT_EQ(big.highWater, 8000u);
    const auto saturated = media::computeWasapiLevels(std::numeric_limits<std::uint64_t>::max(), 8192,
                                                      std::numeric_limits<std::uint64_t>::max(), 3072, 4096);
    EXPECT_EQ(saturated.startup, 8192u);
    EXPECT_EQ(saturated.highWater, 8192u);
    EXPECT_EQ(media::computeWasapiLevels(5, 0, 5, 5, 5).highWater, 0u);
}

TEST_F(WasapiRendererLogicTest, EnqueueCatchesUpToTheHighWaterLevel)
{
    auto r = renderer();
    LogCapture log;
    for (int i = 0; i < 4; ++i)
        r->enqueue(frames(1000));
    EXPECT_EQ(r->queuedFrames(), 4000u);
    EXPECT_EQ(r->counters().droppedFrames, 0u);
    r->enqueue(frames(1024));
    EXPECT_EQ(r->queuedFrames(), 4096u);
    EXPECT_EQ(r->counters().droppedFrames, 928u);
    EXPECT_EQ(log.linesContaining("wasapi queue_catchup n=1 dropped=928 dropped_total=928 depth=4096 startup=3072 "
                                  "high_water=4096 packet_max=1024")
                  .size(),
              1u);
}

TEST_F(WasapiRendererLogicTest, MalformedAndOversizedPayloads)
{
    auto r = renderer();
    LogCapture log;
    r->enqueue(std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(r->queuedFrames(), 0u);
    EXPECT_EQ(log.linesContaining("wasapi drop malformed_bytes=6 block_align=4").size(), 1u);

    r->enqueue(frames(10000));
    EXPECT_EQ(r->queuedFrames(), 8192u);
    EXPECT_EQ(r->counters().droppedFrames, 1808u);
    EXPECT_EQ(r->counters().catchUps, 0u);
    EXPECT_TRUE(log.linesContaining("queue_catchup").empty());
}

TEST_F(WasapiRendererLogicTest, CatchUpLinesAreThinned)
{
    auto r = renderer();
    LogCapture log;
    for (int i = 0; i < 4; ++i)
        r->enqueue(frames(1024));
    for (int i = 0; i < 200; ++i)
        r->enqueue(frames(16));
    EXPECT_EQ(r->counters().catchUps, 200u);
    EXPECT_EQ(log.linesContaining("wasapi queue_catchup").size(), 5u);
    EXPECT_EQ(log.linesContaining("wasapi queue_catchup n=100 ").size(), 1u);
    EXPECT_EQ(log.linesContaining("wasapi queue_catchup n=200 ").size(), 1u);
}

TEST_F(WasapiRendererLogicTest, VolumeIsStoredInTenThousandths)
{
    EXPECT_EQ(renderer(pcm(), 1.5f)->volumeUnits(), 10000);
    EXPECT_EQ(renderer(pcm(), -0.2f)->volumeUnits(), 0);
    EXPECT_EQ(renderer(pcm(), std::numeric_limits<float>::quiet_NaN())->volumeUnits(), 10000);
    auto r = renderer(pcm(), 0.3333f);
    EXPECT_EQ(r->volumeUnits(), 3333);
    r->setVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(r->volumeUnits(), 3333);
}

TEST_F(WasapiRendererLogicTest, AVolumeChangeRampsOverOneFill)
{
    auto r = renderer(pcm(48000, 1), 1.0f);
    r->enqueue(frames(20, 10000, 1));
    r->setVolume(0.5f);
    std::vector<std::uint8_t> out(10 * 2);
    ASSERT_EQ(r->readFrames(out, 10), 10u);
    for (std::size_t j = 0; j < 10; ++j) {
        const std::int64_t gain = 10000 + (static_cast<std::int64_t>(j + 1) * (5000 - 10000)) / 10;
        EXPECT_EQ(sampleAt(out, j), static_cast<std::int16_t>(10000 * gain / 10000)) << j;
    }
    EXPECT_EQ(sampleAt(out, 9), 5000);
    ASSERT_EQ(r->readFrames(out, 10), 10u);
    for (std::size_t j = 0; j < 10; ++j)
        EXPECT_EQ(sampleAt(out, j), 5000);
    EXPECT_EQ(r->readFrames(out, 10), 0u);
}

TEST_F(WasapiRendererLogicTest, ADisabledRendererDrainsToSilenceWithinOneFill)
{
    auto r = renderer(pcm(48000, 2), 1.0f);
    r->enqueue(frames(8, -12000));
    r->setEnabled(false);
    std::vector<std::uint8_t> out(8 * 4);
    ASSERT_EQ(r->readFrames(out, 8), 8u);
    EXPECT_EQ(sampleAt(out, 0), -10500) << "first frame of the ramp, truncated toward zero";
    EXPECT_EQ(sampleAt(out, 14), 0);
    EXPECT_EQ(sampleAt(out, 15), 0);
    EXPECT_EQ(r->queuedFrames(), 0u);

    auto startsSilent = renderer(pcm(48000, 2), 1.0f, 0, false);
    startsSilent->enqueue(frames(4, 8000));
    ASSERT_EQ(startsSilent->readFrames(out, 4), 4u);
    EXPECT_EQ(sampleAt(out, 0), 0) << "a renderer made disabled does not ramp down from full volume";
}

TEST_F(WasapiRendererLogicTest, AnUnreachableOutputIsRetriedAndDestructionReturnsAtOnce)
{
    LogCapture log;
    const std::string unreachable = "wasapi endpoint_error=get default render endpoint failed: no output in this test "
                                    "retry_ms=500";
    std::chrono::steady_clock::duration destruction{};
    {
        auto r = renderer();
        // Its first attempt comes when its thread runs, later on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.linesContaining(unreachable).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto destroying = std::chrono::steady_clock::now();
        r.reset();
        destruction = std::chrono::steady_clock::now() - destroying;
    }
    EXPECT_LT(destruction, std::chrono::milliseconds(400));
    EXPECT_EQ(log.linesContaining(unreachable).size(), 1u) << "the first attempt's error within 10 s, and no retry";
    EXPECT_EQ(log.linesContaining("wasapi stopped rendered_frames=0 dropped_frames=0 underruns=0").size(), 1u);
}

} // namespace
