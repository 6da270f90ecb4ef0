// The frame copy is the product's hot loop: the native BGRA copy of a phone-sized SDR frame on
// one core, beside libswscale converting the same NV12 picture to BGRA, and the scaled copy.
#include "api/BgraFrameCopy.h"
#include "media/DecodedFrame.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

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

void nativeBgra(benchmark::State& state, media::ColorRange range)
{
    const auto frame = phoneFrame(range);
    std::vector<std::uint8_t> output(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        api::convertFrameToBgra(*frame, output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_NativeBgraFullRange(benchmark::State& state)
{
    nativeBgra(state, media::ColorRange::Full);
}
BENCHMARK(BM_NativeBgraFullRange)->Unit(benchmark::kMillisecond);

void BM_NativeBgraLimitedRange(benchmark::State& state)
{
    nativeBgra(state, media::ColorRange::Limited);
}
BENCHMARK(BM_NativeBgraLimitedRange)->Unit(benchmark::kMillisecond);

void BM_SwscaleNv12ToBgra(benchmark::State& state)
{
    const auto frame = phoneFrame(media::ColorRange::Full);
    SwsContext* context = sws_getContext(int(kWidth), int(kHeight), AV_PIX_FMT_NV12, int(kWidth), int(kHeight),
                                         AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    std::vector<std::uint8_t> output(std::size_t(kWidth) * kHeight * 4);
    const std::uint8_t* source[4] = {frame->bytes.data(), frame->bytes.data() + std::size_t(frame->stride) * kHeight,
                                     nullptr, nullptr};
    const int sourceStride[4] = {frame->stride, frame->stride, 0, 0};
    std::uint8_t* destination[4] = {output.data(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {int(kWidth * 4), 0, 0, 0};
    for (auto _ : state) {
        sws_scale(context, source, sourceStride, 0, int(kHeight), destination, destinationStride);
        benchmark::DoNotOptimize(output.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SwscaleNv12ToBgra)->Unit(benchmark::kMillisecond);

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
