// Run pinned: taskset -c N build/bench/media/media_bench. Each decoder row decodes the stream
// with ours and with "ffmpeg -benchmark" (the same thread count) in turn within every iteration
// and reports both per frame ("per_frame_ms", "ffmpeg_per_frame_ms"), "ratio" = ours ÷ ffmpeg
// over all iterations and "best_ratio" of the fastest run of each (goal: at most 1.10). The
// scaled NV12 copies report their time beside the plain same-size copy of the same frame in the
// same iterations ("yardstick_ms"); goal for them and for the rotation of a 1170 × 2532 frame:
// under 2 ms on one core.
#include "DecoderFixture.h"

#include "media/FrameGeometry.h"
#include "media/FrameRotation.h"
#include "media/Nv12ScaledCopy.h"
#include "media/SimdLevel.h"
#include "media/VideoDecoder.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <regex>

namespace {

namespace fs = std::filesystem;
using media::VideoCodec;

constexpr uint32_t panelWidth = 1170;
constexpr uint32_t panelHeight = 2532;
constexpr int benchFrames = 60;

// Seconds per frame, printed with its unit ("5.1m" is 5.1 ms).
benchmark::Counter perFrame(double framesPerIteration)
{
    return benchmark::Counter(framesPerIteration,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Removes the encoded streams when the run ends.
struct StreamFiles {
    std::vector<fs::path> paths;
    ~StreamFiles()
    {
        std::error_code error;
        for (const auto& path : paths)
            fs::remove(path, error);
    }
};

// A phone-sized stream encoded once per run (H.264 High or HEVC Main, no B-frames).
const tavrin::test::DecoderFixture& phoneStream(VideoCodec codec)
{
    static std::map<VideoCodec, tavrin::test::DecoderFixture> streams;
    static StreamFiles files;
    if (auto found = streams.find(codec); found != streams.end())
        return found->second;
    const bool hevc = codec == VideoCodec::Hevc;
    const auto path = platform::paths::temporaryDirectory() /
                      fmt::format("tavrin_media_bench_{}.{}", ::getpid(), hevc ? "hevc" : "h264");
    std::vector<std::string> command{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                     "-i", fmt::format("testsrc2=size={}x{}:rate=60", panelWidth, panelHeight),
                                     "-frames:v", std::to_string(benchFrames), "-pix_fmt", "yuv420p"};
    if (hevc)
        command.insert(command.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                       "bframes=0:keyint=60:log-level=error"});
    else
        command.insert(command.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "60"});
    command.push_back(path.string());
    files.paths.push_back(path);
    if (tavrin::test::runFfmpeg(command).exitCode != 0)
        throw std::runtime_error("ffmpeg could not encode the benchmark stream");
    auto fixture = tavrin::test::loadDecoderFixture({path.string(), codec, panelWidth, panelHeight, 1, 8});
    auto& stored = streams[codec] = std::move(fixture);
    return stored;
}

template <typename Work>
double timed(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "ffmpeg -benchmark" prints "bench: utime=…s stime=…s rtime=…s" for its whole run; its real
// time is the figure to set beside ours, which likewise includes opening the decoder.
std::optional<double> ffmpegDecodeSeconds(const fs::path& stream)
{
    const auto run = tavrin::test::runFfmpeg(
        {"-hide_banner", "-nostdin", "-benchmark", "-threads", "1", "-i", stream.string(), "-f", "null", "-"});
    std::smatch match;
    if (run.exitCode != 0 || !std::regex_search(run.output, match, std::regex(R"(rtime=([0-9.]+)s)")))
        return std::nullopt;
    return std::stod(match[1]);
}

void decodeStream(benchmark::State& state, VideoCodec codec)
{
    const auto& stream = phoneStream(codec);
    const double frames = double(stream.samples.size());
    double ours = 0, theirs = 0, oursBest = 1e9, theirsBest = 1e9;
    for (auto _ : state) {
        const double seconds = timed([&] {
            media::VideoDecoder decoder(media::DecoderPolicy::SoftwareCompatible);
            decoder.configure(stream.format, 60, 1);
            size_t decoded = 0;
            for (size_t i = 0; i < stream.samples.size(); ++i)
                decoded += decoder.decode(stream.samples[i], int64_t(i) * 166667, 166667).size();
            benchmark::DoNotOptimize(decoded);
        });
        state.SetIterationTime(seconds);
        ours += seconds;
        oursBest = std::min(oursBest, seconds);
        const auto ffmpeg = ffmpegDecodeSeconds(stream.path);
        if (!ffmpeg) {
            state.SkipWithError("ffmpeg -benchmark failed");
            return;
        }
        theirs += *ffmpeg;
        theirsBest = std::min(theirsBest, *ffmpeg);
    }
    const auto iterations = double(state.iterations());
    state.counters["per_frame_ms"] = benchmark::Counter(ours / iterations / frames * 1000.0);
    state.counters["ffmpeg_per_frame_ms"] = benchmark::Counter(theirs / iterations / frames * 1000.0);
    state.counters["ratio"] = ours / theirs;
    // The fastest run of each: on a shared machine the least disturbed figure of both.
    state.counters["best_ratio"] = oursBest / theirsBest;
}

media::DecodedFrame decodedPanelFrame()
{
    const auto& stream = phoneStream(VideoCodec::H264);
    media::VideoDecoder decoder(media::DecoderPolicy::SoftwareCompatible);
    decoder.configure(stream.format, 60, 1);
    auto frames = decoder.decode(stream.samples[0], 0, 166667);
    if (frames.empty())
        throw std::runtime_error("no frame decoded");
    return std::move(frames[0]);
}

void scaledCopy(benchmark::State& state, uint32_t width, uint32_t height, media::ColorRange range,
                media::SimdLevel level)
{
    if (!media::forceSimdLevel(level)) {
        state.SkipWithError("the processor lacks this vector level");
        return;
    }
    auto frame = decodedPanelFrame(); // limited-range BT.709 as decoded: the converting path
    frame.color.range = range;
    auto plain = frame;
    plain.color.range = media::ColorRange::Full;
    std::vector<uint8_t> destination(*media::nv12FrameSize(width, height));
    std::vector<uint8_t> plainDestination(*media::nv12FrameSize(panelWidth, panelHeight));
    media::copyFrameToNv12(frame, destination, width, height); // the tables are built once per process
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            benchmark::DoNotOptimize(media::copyFrameToNv12(frame, destination, width, height));
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(seconds);
        ours += seconds;
        theirs += timed([&] {
            benchmark::DoNotOptimize(media::copyFrameToNv12(plain, plainDestination, panelWidth, panelHeight));
            benchmark::ClobberMemory();
        });
    }
    media::resetSimdLevel();
    state.counters["yardstick_ms"] = theirs / double(state.iterations()) * 1000.0;
}

void rotation(benchmark::State& state, uint32_t turns)
{
    const auto source = decodedPanelFrame();
    for (auto _ : state) {
        state.PauseTiming();
        auto frame = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(media::rotateFrame(frame, turns));
    }
    state.counters["per_frame"] = perFrame(1.0);
}

BENCHMARK_CAPTURE(decodeStream, h264_1170x2532_1thread, VideoCodec::H264)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK_CAPTURE(decodeStream, hevc_1170x2532_1thread, VideoCodec::Hevc)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK_CAPTURE(scaledCopy, limited_range_same_size_avx2, panelWidth, panelHeight, media::ColorRange::Limited,
                  media::SimdLevel::Avx2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(scaledCopy, limited_range_same_size_sse2, panelWidth, panelHeight, media::ColorRange::Limited,
                  media::SimdLevel::Sse2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(scaledCopy, limited_range_to_720x720, 720, 720, media::ColorRange::Limited, media::SimdLevel::Avx2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(scaledCopy, full_range_to_720x720, 720, 720, media::ColorRange::Full, media::SimdLevel::Avx2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(rotation, quarter_turn, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rotation, half_turn, 2)->Unit(benchmark::kMillisecond);

} // namespace
