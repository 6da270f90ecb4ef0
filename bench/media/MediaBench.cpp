// Run: build/bench/media/media_bench. The decoder rows come in pairs: ours ("Decode/...") and
// "ffmpeg -benchmark" decoding the same stream with the same thread count ("FfmpegCli/...");
// both report time per frame. Goals: ours within 10% of ffmpeg's; the scaled NV12 copy and
// the rotation of a 1170 × 2532 frame under 2 ms on one core.
#include "DecoderFixture.h"

#include "media/FrameGeometry.h"
#include "media/FrameRotation.h"
#include "media/Nv12ScaledCopy.h"
#include "media/VideoDecoder.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <map>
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

void decodeStream(benchmark::State& state, VideoCodec codec)
{
    const auto& stream = phoneStream(codec);
    for (auto _ : state) {
        media::VideoDecoder decoder(media::DecoderPolicy::SoftwareCompatible);
        decoder.configure(stream.format, 60, 1);
        size_t frames = 0;
        for (size_t i = 0; i < stream.samples.size(); ++i)
            frames += decoder.decode(stream.samples[i], int64_t(i) * 166667, 166667).size();
        benchmark::DoNotOptimize(frames);
    }
    state.counters["per_frame"] = perFrame(double(stream.samples.size()));
}

// "ffmpeg -benchmark" prints "bench: utime=…s stime=…s rtime=…s" for its whole run; its real
// time over the frames is the figure to set beside ours.
void ffmpegCliStream(benchmark::State& state, VideoCodec codec)
{
    const auto& stream = phoneStream(codec);
    for (auto _ : state) {
        const auto run = tavrin::test::runFfmpeg(
            {"-hide_banner", "-nostdin", "-benchmark", "-threads", "1", "-i", stream.path.string(), "-f", "null", "-"});
        std::smatch match;
        if (run.exitCode != 0 || !std::regex_search(run.output, match, std::regex(R"(rtime=([0-9.]+)s)"))) {
            state.SkipWithError("ffmpeg -benchmark failed");
            break;
        }
        state.SetIterationTime(std::stod(match[1]));
    }
    state.counters["per_frame"] = perFrame(double(stream.samples.size()));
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

void scaledCopy(benchmark::State& state, uint32_t width, uint32_t height, media::ColorRange range)
{
    auto frame = decodedPanelFrame(); // limited-range BT.709 as decoded: the converting path
    frame.color.range = range;
    std::vector<uint8_t> destination(*media::nv12FrameSize(width, height));
    for (auto _ : state) {
        benchmark::DoNotOptimize(media::copyFrameToNv12(frame, destination, width, height));
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = perFrame(1.0);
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

BENCHMARK_CAPTURE(decodeStream, h264_1170x2532_1thread, VideoCodec::H264)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(ffmpegCliStream, h264_1170x2532_1thread, VideoCodec::H264)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(decodeStream, hevc_1170x2532_1thread, VideoCodec::Hevc)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(ffmpegCliStream, hevc_1170x2532_1thread, VideoCodec::Hevc)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(scaledCopy, full_range_same_size, panelWidth, panelHeight, media::ColorRange::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scaledCopy, full_range_to_720x720, 720, 720, media::ColorRange::Full)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scaledCopy, limited_range_same_size, panelWidth, panelHeight, media::ColorRange::Limited)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scaledCopy, limited_range_to_720x720, 720, 720, media::ColorRange::Limited)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rotation, quarter_turn, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rotation, half_turn, 2)->Unit(benchmark::kMillisecond);

} // namespace
