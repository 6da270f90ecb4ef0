/*
 * Samples decoded frames for blackness and turns the per-frame verdicts into a flag with
 * hysteresis. Raising the flag takes an earlier stretch of normal frames and then a long unbroken
 * blank run; dropping it takes two normal frames in a row.
 */
#include "capture/ProtectedVideoDetector.h"

#include "media/FrameGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace capture {
namespace {

constexpr std::uint32_t kSampleStep = 16;
constexpr std::uint32_t kDarkLuma = 25;
constexpr std::uint32_t kNormalFramesBeforeWatch = 3;
// Both limits must be met. At 60 frames per second 24 frames pass in 0.4 s, so the 8 s decide; at
// one frame per second the frame count does.
constexpr std::uint32_t kBlankFramesToProtect = 24;
constexpr std::uint64_t kBlankRunToProtectNs = 8'000'000'000ull;
constexpr std::uint32_t kNormalFramesToClear = 2;

} // namespace

bool isBlankVideoFrame(const media::DecodedFrame& frame)
{
    if (frame.width < 32 || frame.height < 32 || !frame.hasCpuPlanes())
        return false;
    const auto planes = media::locateFramePlanes(frame);
    if (!planes)
        return false;
    const bool p010 = frame.pixelFormat == media::PixelFormat::P010;
    const std::uint64_t sampleBytes = p010 ? 2 : 1;
    const std::uint64_t stride = planes->stride;
    const std::uint64_t height = frame.height;
    // The high byte of a P010 sample is its upper 8 bits (little-endian u16).
    const std::uint64_t highByte = p010 ? 1 : 0;
    const std::uint8_t* bytes = planes->luma;

    std::uint64_t lumaCount = 0, lumaSum = 0, dark = 0;
    for (std::uint64_t y = 0; y < height; y += kSampleStep)
        for (std::uint64_t x = 0; x < frame.width; x += kSampleStep) {
            const std::uint8_t value = bytes[y * stride + x * sampleBytes + highByte];
            ++lumaCount;
            lumaSum += value;
            dark += value < kDarkLuma ? 1 : 0;
        }

    std::uint64_t pairs = 0, neutral = 0;
    const std::uint64_t chromaRows = height / 2;
    const std::uint64_t chromaPairs = frame.width / 2;
    for (std::uint64_t y = 0; y < chromaRows; y += kSampleStep)
        for (std::uint64_t pair = 0; pair < chromaPairs; pair += kSampleStep) {
            // Chroma is interleaved, two samples per pair, and its rows use the same stride as
            // luma.
            const std::uint64_t at = y * stride + pair * 2 * sampleBytes + highByte;
            const std::uint8_t cb = planes->chroma[at];
            const std::uint8_t cr = planes->chroma[at + sampleBytes];
            ++pairs;
            neutral += (cb >= 112 && cb <= 144 && cr >= 112 && cr <= 144) ? 1 : 0;
        }

    // A 1920x1080 frame gives 120 x 68 = 8160 luma samples and 60 x 34 = 2040 pairs. At least 8120
    // samples must be dark, the mean at most 20, and 2000 pairs near neutral. The minimum counts
    // make small frames never blank.
    return lumaCount >= 128 && pairs >= 64 && dark * 1000 >= lumaCount * 995 && lumaSum <= 20 * lumaCount
        && neutral * 100 >= pairs * 98;
}

void ProtectedVideoDetector::observe(const media::DecodedFrame& frame, std::uint64_t now)
{
    if (!frame.hasCpuPlanes())
        return;
    if (!isBlankVideoFrame(frame)) {
        blankRunCount_ = 0;
        blankRunStart_.reset();
        // Capped at 3 and not reset by blank frames, so the watch stays on once it has begun.
        normalCount_ = std::min(normalCount_ + 1, kNormalFramesBeforeWatch);
        if (protected_ && ++clearCount_ >= kNormalFramesToClear) {
            protected_ = false;
            clearCount_ = 0;
        }
        return;
    }
    // A blank frame breaks the clearing streak, so a lone normal frame does not drop the flag.
    clearCount_ = 0;
    if (normalCount_ < kNormalFramesBeforeWatch)
        return;
    if (!blankRunStart_)
        blankRunStart_ = now;
    ++blankRunCount_;
    if (blankRunCount_ >= kBlankFramesToProtect && now - *blankRunStart_ >= kBlankRunToProtectNs)
        protected_ = true;
}

} // namespace capture
