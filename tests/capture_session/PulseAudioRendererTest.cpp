// The renderer and the session's audio on a real PulseAudio server: a private daemon with a
// null sink, its monitor recorded by parec and measured with sox.
#include "capture/CaptureSession.h"
#include "media/WasapiRenderer.h"
#include "support/PulseAudioServer.h"

#include "support/LogCapture.h"
#include "support/PcmAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tavrin::test::LogCapture;
using tavrin::test::MonitorRecording;
using tavrin::test::PulseAudioServer;

constexpr std::size_t PacketFrames = 480; // 10 ms at 48 kHz
constexpr std::int16_t ToneAmplitude = 16000;
constexpr std::size_t FrameRate = 48000;


// A 1 kHz tone handed over one 10 ms packet at a time, at the pace the phone sends it.
class TonePacer {
public:
    void play(std::chrono::milliseconds duration, const std::function<void(std::span<const std::uint8_t>)>& sink)
    {
        const std::size_t packets = static_cast<std::size_t>(duration / 10ms);
        auto next = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> packet(PacketFrames * 4);
        for (std::size_t p = 0; p < packets; ++p) {
            for (std::size_t f = 0; f < PacketFrames; ++f, ++frame_) {
                const auto value = static_cast<std::int16_t>(
                    std::lround(ToneAmplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(frame_) / 48000.0)));
                const auto raw = static_cast<std::uint16_t>(value);
                for (int channel = 0; channel < 2; ++channel) {
                    packet[f * 4 + channel * 2] = static_cast<std::uint8_t>(raw & 0xFF);
                    packet[f * 4 + channel * 2 + 1] = static_cast<std::uint8_t>(raw >> 8);
                }
            }
            sink(packet);
            next += 10ms;
            std::this_thread::sleep_until(next);
            worstLateness_ = std::max(worstLateness_, std::chrono::steady_clock::now() - next);
        }
    }

    // How much later than due the pacer woke at worst: what the machine's scheduling added, the
    // renderer's threads being as late as this test's.
    double worstLatenessMs() const { return std::chrono::duration<double, std::milli>(worstLateness_).count(); }

private:
    std::uint64_t frame_ = 0;
    std::chrono::steady_clock::duration worstLateness_{};
};

// First and last frame whose left sample is not silent; none when all are.
std::optional<std::pair<std::size_t, std::size_t>> soundingFrames(const std::vector<std::int16_t>& samples)
{
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (std::abs(samples[i]) > 200) {
            if (!first)
                first = i / 2;
            last = i / 2;
        }
    }
    if (!first)
        return std::nullopt;
    return std::make_pair(*first, last);
}

class PulseAudioRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture::useTestLogFile();
        ASSERT_TRUE(server_.start()) << server_.log();
    }

    std::filesystem::path recordingFile(const char* name) const { return server_.folder() / name; }

    PulseAudioServer server_;
};

TEST_F(PulseAudioRendererTest, AToneReachesTheSinkWithinTheStartUpLatency)
{
    LogCapture log;
    const auto file = recordingFile("tone.raw");
    MonitorRecording recording(file, 1500ms);
    ASSERT_TRUE(recording.waitUntilRecording(3s));

    std::this_thread::sleep_for(100ms);

    media::WasapiRenderer renderer(tavrin::test::pcmFormat(), true, 1.0f, 0);
    const std::uintmax_t recordedAtFirstPacket = recording.recordedBytes();
    TonePacer pacer;
    pacer.play(600ms, [&renderer](auto bytes) { renderer.enqueue(bytes); });
    const auto samples = recording.finish();

    const auto sounding = soundingFrames(samples);
    ASSERT_TRUE(sounding) << "nothing reached the sink";
    const double latencyMs =
        (static_cast<double>(sounding->first) - static_cast<double>(recordedAtFirstPacket / 4)) * 1000.0 / FrameRate;
    // Playback waits for the wired start-up level, 3072 frames (64 ms); the output buffer adds
    // 20 ms, the recorder's own 10 ms and the scheduling make the rest, which on a busy machine
    // grows by what this test measured its own wake-ups to be late.
    EXPECT_GT(latencyMs, 40.0);
    EXPECT_LT(latencyMs, 180.0 + pacer.worstLatenessMs()) << "the pacer woke up to " << pacer.worstLatenessMs()
                                                          << " ms late";
    const double rms = tavrin::test::soxStatistic(file, sounding->first + 4800, 14400, "RMS     amplitude");
    EXPECT_NEAR(rms, ToneAmplitude / 32768.0 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(log.linesContaining("wasapi initialized mode=pulse").size(), 1u);
    EXPECT_EQ(log.linesContaining("wasapi playback_started").size(), 1u);
}

TEST_F(PulseAudioRendererTest, SessionVolumeOneHalfHalvesTheAmplitude)
{
    const auto file = recordingFile("volume.raw");
    MonitorRecording recording(file, 1600ms);
    ASSERT_TRUE(recording.waitUntilRecording(3s));

    capture::CaptureSession session("00008110-001A2C3E0E81801E", capture::CaptureSessionSettings{}, u"iPhone15,2");
    bool outputDisabled = false;
    TonePacer tone;
    auto toSession = [&](auto bytes) { session.handleAudioPayload(tavrin::test::pcmFormat(), bytes, outputDisabled); };
    tone.play(500ms, toSession);
    session.setAudioVolume(0.5f);
    tone.play(500ms, toSession);
    EXPECT_FALSE(outputDisabled);
    EXPECT_TRUE(session.hasAudioRenderer());
    const auto samples = recording.finish();

    const auto sounding = soundingFrames(samples);
    ASSERT_TRUE(sounding);
    const double full = tavrin::test::soxStatistic(file, sounding->first + 2400, 9600, "RMS     amplitude");
    const double half = tavrin::test::soxStatistic(file, sounding->second - 12000, 9600, "RMS     amplitude");
    ASSERT_GT(full, 0.1);
    EXPECT_NEAR(half / full, 0.5, 0.02);
}

TEST_F(PulseAudioRendererTest, DisabledAudioPlaysSilenceWhileTheQueueDrains)
{
    const auto file = recordingFile("silent.raw");
    MonitorRecording recording(file, 1000ms);
    ASSERT_TRUE(recording.waitUntilRecording(3s));
    media::WasapiRenderer renderer(tavrin::test::pcmFormat(), false, 1.0f, 0);
    TonePacer().play(500ms, [&renderer](auto bytes) { renderer.enqueue(bytes); });
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(renderer.counters().renderedFrames, 0u) << "the disabled renderer still consumes its queue";
    EXPECT_LT(renderer.queuedFrames(), 4096u);
    recording.finish();
    EXPECT_EQ(tavrin::test::soxStatistic(file, 0, 48000, "Maximum amplitude"), 0.0);
}

TEST_F(PulseAudioRendererTest, ThePlaybackSurvivesTheServerGoingAwayAndComingBack)
{
    LogCapture log;
    media::WasapiRenderer renderer(tavrin::test::pcmFormat(), true, 1.0f, 0);
    TonePacer tone;
    auto toRenderer = [&renderer](auto bytes) { renderer.enqueue(bytes); };
    tone.play(300ms, toRenderer);
    ASSERT_EQ(log.linesContaining("wasapi playback_started").size(), 1u);

    ASSERT_TRUE(server_.stop());
    tone.play(700ms, toRenderer);
    EXPECT_LE(renderer.queuedFrames(), 4096u) << "the queue stays at the high-water level while nothing plays";
    const auto errors = log.linesContaining("wasapi endpoint_error=");
    ASSERT_GE(errors.size(), 2u) << "the first error, then a failed retry about 500 ms later";
    EXPECT_NE(errors.back().find("retry_ms=500"), std::string::npos);
    EXPECT_NE(errors.back().find("get default render endpoint failed"), std::string::npos) << errors.back();

    ASSERT_TRUE(server_.start()) << server_.log();
    const auto file = recordingFile("after.raw");
    MonitorRecording recording(file, 1300ms);
    ASSERT_TRUE(recording.waitUntilRecording(3s));
    tone.play(1000ms, toRenderer);
    const auto samples = recording.finish();
    ASSERT_TRUE(soundingFrames(samples)) << "the tone came back on the new server";
    EXPECT_EQ(log.linesContaining("wasapi playback_started").size(), 2u);
}

TEST_F(PulseAudioRendererTest, AServerThatStopsAnsweringCostsAnEndpointErrorNotAHang)
{
    LogCapture log;
    const std::string unanswered = "wasapi endpoint_error=get default render endpoint failed: the sound server did not "
                                   "answer retry_ms=500";
    ASSERT_TRUE(server_.freeze());
    std::chrono::steady_clock::duration destruction{};
    {
        auto renderer = std::make_unique<media::WasapiRenderer>(tavrin::test::pcmFormat(), true, 1.0f, 0);
        // The first attempt gives up after the server's answer limit of 2 s (later on a busy machine).
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (log.linesContaining(unanswered).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        const auto destroying = std::chrono::steady_clock::now();
        renderer.reset();
        destruction = std::chrono::steady_clock::now() - destroying;
    }
    EXPECT_LT(destruction, 3s) << "destruction waits at most one answer limit";
    ASSERT_TRUE(server_.thaw());
    std::string logged;
    for (const std::string& line : log.linesContaining("wasapi"))
        logged += "\n" + line;
    EXPECT_GE(log.linesContaining(unanswered).size(), 1u) << "the unanswered attempt's error within 10 s; logged:" << logged;
}

} // namespace
