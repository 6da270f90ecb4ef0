// The frame copy is the product's hot loop: the native BGRA copy of a phone-sized SDR frame on
// one core, at each vector level, beside libswscale converting the same NV12 picture to BGRA in
// the same iterations ("yardstick_ms", and "ratio" = ours ÷ libswscale; the goal is at most 1.0),
// and the scaled copy. Run pinned: taskset -c N build/bench/api/frame_copy_bench
#include "api/BgraFrameCopy.h"
#include "media/DecodedFrame.h"
#include "media/SimdLevel.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 1170;
constexpr std::uint32_t kHeight = 2532;

std::shared_ptr<media::DecodedFrame> phoneFrame(media::ColorRange range)
{
    auto frame = std::make_shared<media::DecodedFrame>();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->stride = 1280; // decoders pad rows to their alignment
    frame->color.matrix = media::YcbcrMatrix::Bt709;
    frame->color.range = range;
    frame->bytes.resize(std::size_t(frame->stride) * (kHeight + kHeight / 2));
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < kHeight + kHeight / 2; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            // A smooth picture with a little noise, as screen content is.
            frame->bytes[std::size_t(y) * frame->stride + x] = std::uint8_t((x / 5 + y / 7) + (state >> 29));
        }
    return frame;
}

// libswscale's NV12 to BGRA conversion of one frame (BT.709, full range in and out).
class SwscaleCopy {
public:
    explicit SwscaleCopy(const media::DecodedFrame& frame)
        : context_(sws_getContext(int(kWidth), int(kHeight), AV_PIX_FMT_NV12, int(kWidth), int(kHeight),
                                  AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr)),
          output_(std::size_t(kWidth) * kHeight * 4)
    {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context_, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        source_[0] = frame.bytes.data();
        source_[1] = frame.bytes.data() + std::size_t(frame.stride) * kHeight;
        sourceStride_[0] = sourceStride_[1] = frame.stride;
    }
    ~SwscaleCopy() { sws_freeContext(context_); }
    SwscaleCopy(const SwscaleCopy&) = delete;
    SwscaleCopy& operator=(const SwscaleCopy&) = delete;

    void run()
    {
        std::uint8_t* destination[4] = {output_.data(), nullptr, nullptr, nullptr};
        const int destinationStride[4] = {int(kWidth * 4), 0, 0, 0};
        sws_scale(context_, source_, sourceStride_, 0, int(kHeight), destination, destinationStride);
        benchmark::DoNotOptimize(output_.data());
    }

private:
    SwsContext* context_;
    std::vector<std::uint8_t> output_;
    const std::uint8_t* source_[4] = {nullptr, nullptr, nullptr, nullptr};
    int sourceStride_[4] = {0, 0, 0, 0};
};

template <typename Work>
double timed(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours and libswscale alternate within each iteration, so both meet the same load.
void nativeBgra(benchmark::State& state, media::ColorRange range, media::SimdLevel level)
{
    if (!media::forceSimdLevel(level)) {
        state.SkipWithError("the processor lacks this vector level");
        return;
    }
    const auto frame = phoneFrame(range);
    std::vector<std::uint8_t> output(std::size_t(kWidth) * kHeight * 4);
    api::convertFrameToBgra(*frame, output.data()); // the tables are built once per process
    SwscaleCopy yardstick(*frame);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            api::convertFrameToBgra(*frame, output.data());
            benchmark::DoNotOptimize(output.data());
        });
        state.SetIterationTime(seconds);
        ours += seconds;
        theirs += timed([&] { yardstick.run(); });
    }
    media::resetSimdLevel();
    const auto iterations = double(state.iterations());
    state.counters["yardstick_ms"] = theirs / iterations * 1000.0;
    state.counters["ratio"] = ours / theirs;
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_CAPTURE(nativeBgra, full_range_avx2, media::ColorRange::Full, media::SimdLevel::Avx2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(nativeBgra, limited_range_avx2, media::ColorRange::Limited, media::SimdLevel::Avx2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(nativeBgra, full_range_sse2, media::ColorRange::Full, media::SimdLevel::Sse2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(nativeBgra, limited_range_sse2, media::ColorRange::Limited, media::SimdLevel::Sse2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ScaledBgraInto400Box(benchmark::State& state)
{
    const auto frame = phoneFrame(media::ColorRange::Full);
    const auto size = api::fitBgraSize(kWidth, kHeight, 400, 400);
    std::vector<std::uint8_t> output(std::size_t(size.width) * size.height * 4);
    for (auto _ : state) {
        api::convertFrameToBgraScaled(*frame, output.data(), size.width, size.height);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}
BENCHMARK(BM_ScaledBgraInto400Box)->Unit(benchmark::kMicrosecond);

} // namespace
