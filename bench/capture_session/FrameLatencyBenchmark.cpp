// One recorded 60 fps phone stream replayed into the host's stream code and the video worker.
// Per frame: the time from handing the packet's last byte to the packet assembler until the
// worker has published the decoded picture, next to the decode time alone (the goal is decode
// plus under 2 ms), and the CPU the streaming side spends on the packet (assembly, the stream
// session, the keyframe test and the queue admission) as a share of one core at 60 fps.
#include "api/BgraFrameCopy.h"
#include "capture/QuickTimePacketAssembler.h"
#include "capture/QuickTimeSession.h"
#include "capture/VideoQueue.h"
#include "capture/VideoWorker.h"
#include "media/SequenceHeader.h"
#include "platform/environment.h"
#include "platform/process_info.h"
#include "sim/phone_stream/LoopbackStreamDriver.h"
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_stream/VideoFixture.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <ctime>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const bool kQuietLog = [] {
    platform::env::set("TAVRIN_LOG_FILE", "/dev/null");
    return true;
}();

capture::QuickTimeSessionConfig streamConfig()
{
    capture::QuickTimeSessionConfig config;
    config.displayWidth = 1170;
    config.displayHeight = 2532;
    config.frameRate = 60;
    config.audio = true;
    return config;
}

// The phone's bytes of a whole stream, cut into its packets as they travel.
std::vector<std::vector<std::uint8_t>> recordedPackets(std::size_t frames)
{
    static const sim::VideoFixture fixture = sim::VideoFixture::load("h264_high_1170x2532");
    sim::StreamPhoneOptions options;
    options.video = &fixture;
    options.frameLimit = frames;
    sim::SimulatedStreamPhone phone(options);
    capture::QuickTimeSession session(streamConfig());
    sim::LoopbackStreamDriver driver(phone, session);
    phone.start();
    driver.run();
    const std::vector<std::uint8_t>& bytes = driver.phoneBytes();
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t offset = 0; offset + 4 <= bytes.size();) {
        const std::uint32_t length = bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
            | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
        packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    return packets;
}

std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class PublishingSession final : public capture::VideoWorkerSession {
public:
    capture::DecoderSwitchState& decoderSwitch() override { return switch_; }
    std::u16string_view productType() const override { return u"iPhone15,2"; }
    void updateVideoStatus(const std::function<void(capture::PublishedVideoStatus&)>& change) override
    {
        std::lock_guard lock(mutex_);
        const auto before = latest_;
        capture::PublishedVideoStatus status{latest_, width_, height_, latencyMs_};
        change(status);
        if (latest_ != before) {
            ++published_;
            publishedAt_ = Clock::now();
            decodeMs_ = latencyMs_;
            wake_.notify_all();
        }
    }
    void setProtectedContent(bool) override {}

    std::shared_ptr<const media::DecodedFrame> latest()
    {
        std::lock_guard lock(mutex_);
        return latest_;
    }

    // Waits for publication number `count`; its time and the decode time of that frame.
    std::pair<Clock::time_point, double> waitFor(std::uint64_t count)
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return published_ >= count; });
        return {publishedAt_, decodeMs_};
    }

private:
    capture::DecoderSwitchState switch_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const media::DecodedFrame> latest_;
    std::uint32_t width_ = 0, height_ = 0;
    double latencyMs_ = 0;
    std::uint64_t published_ = 0;
    Clock::time_point publishedAt_;
    double decodeMs_ = 0;
};

// A video worker on its own thread, publishing into a PublishingSession; stopped when destroyed.
struct RunningWorker {
    PublishingSession session;
    capture::VideoSampleQueue queue;
    std::atomic<std::uint32_t> generation{0};
    std::atomic<bool> orientationMissing{false};
    capture::VideoWorkerFailure failure;
    std::jthread worker{[this](std::stop_token stop) {
        capture::runVideoWorker(stop, session, {queue, generation, orientationMissing, failure}, {});
    }};

    ~RunningWorker()
    {
        worker.request_stop();
        queue.wake.notify_all();
    }
};

void BM_SampleToPublishedFrame(benchmark::State& state)
{
    const auto packets = recordedPackets(120);
    double latencySum = 0, decodeSum = 0, streamingCpuSum = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        RunningWorker running;
        PublishingSession& session = running.session;
        capture::VideoSampleQueue& queue = running.queue;
        capture::QuickTimeSession stream(streamConfig());
        capture::QuickTimePacketAssembler assembler;
        std::optional<media::FormatDescription> lastFormat;
        std::uint64_t published = 0;
        for (const auto& bytes : packets) {
            const auto arrived = Clock::now();
            const auto cpuStart = threadCpuTime();
            bool queued = false;
            for (const capture::QuickTimePacket& packet : assembler.push(bytes)) {
                capture::QuickTimeHandleResult result = stream.handlePacket(packet);
                if (!result.videoSample)
                    continue;
                capture::VideoQueueItem item;
                if (result.videoSample->formatDescription)
                    lastFormat = result.videoSample->formatDescription;
                item.format = lastFormat;
                const bool keyframe = media::sampleContainsKeyframe(*lastFormat, result.videoSample->sampleData);
                item.sample = std::move(*result.videoSample);
                {
                    std::lock_guard lock(queue.mutex);
                    const auto decision = capture::admitVideoSample(queue.admission, queue.items.size(),
                                                                    queue.queuedBytes, item.sample.sampleData.size(),
                                                                    keyframe);
                    if (decision.decision == capture::VideoQueueDecisionKind::Enqueue) {
                        queue.queuedBytes += item.sample.sampleData.size();
                        queue.items.push_back(std::move(item));
                        queued = true;
                    }
                }
                queue.wake.notify_one();
            }
            streamingCpuSum += std::chrono::duration<double, std::milli>(threadCpuTime() - cpuStart).count();
            if (!queued)
                continue;
            const auto [publishedAt, decodeMs] = session.waitFor(++published);
            latencySum += std::chrono::duration<double, std::milli>(publishedAt - arrived).count();
            decodeSum += decodeMs;
            ++frames;
        }
    }
    const double perFrameLatency = latencySum / static_cast<double>(frames);
    const double perFrameDecode = decodeSum / static_cast<double>(frames);
    state.counters["latency_ms"] = perFrameLatency;
    state.counters["decode_ms"] = perFrameDecode;
    state.counters["overhead_ms"] = perFrameLatency - perFrameDecode;
    // The streaming side's CPU per packet, over every packet of the stream, at 60 frames a second.
    state.counters["streaming_cpu_percent_at_60fps"] =
        streamingCpuSum / static_cast<double>(frames) * 60.0 / 1000.0 * 100.0;
}
BENCHMARK(BM_SampleToPublishedFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stream's samples as the video queue receives them, each with its format.
std::vector<capture::VideoQueueItem> recordedQueueItems(std::size_t frames)
{
    capture::QuickTimeSession stream(streamConfig());
    capture::QuickTimePacketAssembler assembler;
    std::optional<media::FormatDescription> lastFormat;
    std::vector<capture::VideoQueueItem> items;
    for (const auto& bytes : recordedPackets(frames)) {
        for (const capture::QuickTimePacket& packet : assembler.push(bytes)) {
            capture::QuickTimeHandleResult result = stream.handlePacket(packet);
            if (!result.videoSample)
                continue;
            if (result.videoSample->formatDescription)
                lastFormat = result.videoSample->formatDescription;
            capture::VideoQueueItem item;
            item.format = lastFormat;
            item.sample = std::move(*result.videoSample);
            items.push_back(std::move(item));
        }
    }
    return items;
}

// One session's memory in steady state: 10 000 frames decoded by the video worker and each
// copied out as BGRA, as the host program does. The stream (which starts with a keyframe) is
// replayed from its start. The resident size after the first 1000 frames is the yardstick for
// the size after all of them.
void BM_SteadyStateMemoryPerSession(benchmark::State& state)
{
    constexpr std::uint64_t warmFrames = 1000, totalFrames = 10000;
    const auto items = recordedQueueItems(120);
    double warmMb = 0, finalMb = 0;
    for (auto _ : state) {
        RunningWorker running;
        PublishingSession& session = running.session;
        capture::VideoSampleQueue& queue = running.queue;
        std::vector<std::uint8_t> bgra;
        for (std::uint64_t frame = 1; frame <= totalFrames; ++frame) {
            capture::VideoQueueItem item = items[(frame - 1) % items.size()];
            item.arrivalTime = std::uint64_t(Clock::now().time_since_epoch().count());
            {
                std::lock_guard lock(queue.mutex);
                queue.queuedBytes += item.sample.sampleData.size();
                queue.items.push_back(std::move(item));
            }
            queue.wake.notify_one();
            session.waitFor(frame);
            if (const auto latest = session.latest()) {
                bgra.resize(std::size_t(latest->width) * latest->height * 4);
                api::convertFrameToBgra(*latest, bgra.data());
                benchmark::DoNotOptimize(bgra.data());
            }
            if (frame == warmFrames)
                warmMb = double(platform::residentMemoryBytes()) / (1 << 20);
        }
        finalMb = double(platform::residentMemoryBytes()) / (1 << 20);
    }
    state.counters["resident_mb_after_1000_frames"] = warmMb;
    state.counters["resident_mb_after_10000_frames"] = finalMb;
    state.counters["growth_mb"] = finalMb - warmMb;
}
BENCHMARK(BM_SteadyStateMemoryPerSession)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
