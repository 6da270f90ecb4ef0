#include "media/Nv12ScaledCopy.h"

#include "media/ColorConversion.h"
#include "media/CpuFrameMaterializer.h"
#include "media/FrameGeometry.h"
#include "media/Sdr8BitTerms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace media {
namespace {

// Nearest-sample index tables, rebuilt only when the source or content size changes; one set
// per thread, so callers on any thread need no lock.
struct SamplingTables {
    uint32_t sourceWidth = 0, sourceHeight = 0, contentWidth = 0, contentHeight = 0;
    std::vector<uint32_t> xs, ys, xc, yc;

    void prepare(uint32_t fw, uint32_t fh, uint32_t w, uint32_t h)
    {
        if (fw == sourceWidth && fh == sourceHeight && w == contentWidth && h == contentHeight)
            return;
        const auto fill = [](std::vector<uint32_t>& table, uint32_t count, uint64_t source) {
            table.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                table[i] = uint32_t(std::min<uint64_t>(source * i / count, source - 1));
        };
        fill(xs, w, fw);
        fill(ys, h, fh);
        fill(xc, w / 2, halfRoundedUp(fw));
        fill(yc, h / 2, halfRoundedUp(fh));
        sourceWidth = fw, sourceHeight = fh, contentWidth = w, contentHeight = h;
    }
};

thread_local SamplingTables samplingTables;

uint32_t contentExtent(uint32_t source, double scale, uint32_t limit)
{
    auto extent = uint32_t(std::clamp<long>(std::lround(source * scale), 1, long(limit)));
    return std::max<uint32_t>(extent & ~1u, 2);
}

bool isPlainPicture(const DecodedFrame& frame)
{
    const auto& c = frame.color;
    return frame.pixelFormat == PixelFormat::Nv12 &&
           (c.transfer == TransferFunction::Unspecified || c.transfer == TransferFunction::Bt709) &&
           c.range == ColorRange::Full && (c.matrix == YcbcrMatrix::Unspecified || c.matrix == YcbcrMatrix::Bt709) &&
           (c.primaries == ColorPrimaries::Unspecified || c.primaries == ColorPrimaries::Bt709);
}

// clamp(lround(value), 0, 255) without a library call per sample: halves round away from
// zero, and the correction catches a sum that rounded up to the next integer.
uint8_t quantise(double value)
{
    const double clamped = std::clamp(value, 0.0, 255.0);
    auto rounded = long(clamped + 0.5);
    if (double(rounded) - clamped > 0.5)
        --rounded;
    return uint8_t(rounded);
}

struct Placement {
    uint32_t width, height;             // destination picture
    uint32_t contentWidth, contentHeight;
    uint32_t x0, y0;
};

void copySameSize(const uint8_t* source, const FramePlanes& planes, const Placement& p, uint8_t* luma,
                  uint8_t* chroma)
{
    for (uint32_t row = 0; row < p.contentHeight; ++row)
        std::memcpy(luma + size_t(p.y0 + row) * p.width + p.x0, source + size_t(row) * planes.stride, p.contentWidth);
    const uint8_t* sourceChroma = source + planes.chromaOffset();
    for (uint32_t row = 0; row < p.contentHeight / 2; ++row)
        std::memcpy(chroma + size_t(p.y0 / 2 + row) * p.width + p.x0, sourceChroma + size_t(row) * planes.stride,
                    p.contentWidth);
}

void copyNearest(const uint8_t* source, const FramePlanes& planes, const Placement& p, const SamplingTables& t,
                 uint8_t* luma, uint8_t* chroma)
{
    for (uint32_t j = 0; j < p.contentHeight; ++j) {
        const uint8_t* from = source + size_t(t.ys[j]) * planes.stride;
        uint8_t* to = luma + size_t(p.y0 + j) * p.width + p.x0;
        for (uint32_t i = 0; i < p.contentWidth; ++i)
            to[i] = from[t.xs[i]];
    }
    const uint8_t* sourceChroma = source + planes.chromaOffset();
    for (uint32_t j = 0; j < p.contentHeight / 2; ++j) {
        const uint8_t* from = sourceChroma + size_t(t.yc[j]) * planes.stride;
        uint8_t* to = chroma + size_t(p.y0 / 2 + j) * p.width + p.x0;
        for (uint32_t i = 0; i < p.contentWidth / 2; ++i) {
            to[2 * i] = from[2 * size_t(t.xc[i])];
            to[2 * i + 1] = from[2 * size_t(t.xc[i]) + 1];
        }
    }
}

template <typename Sample>
double normalisedSample(const uint8_t* at)
{
    if constexpr (sizeof(Sample) == 1) {
        return *at / 255.0;
    } else {
        return uint16_t(at[0] | (at[1] << 8)) / 65535.0;
    }
}

template <typename Sample>
void copyConverted(const DecodedFrame& frame, const FramePlanes& planes, const Placement& p,
                   const SamplingTables& t, uint8_t* luma, uint8_t* chroma)
{
    const auto k = ycbcrCoefficients(frame.pixelFormat, frame.color.range, frame.color.matrix);
    std::optional<Sdr8BitTerms> terms;
    if (sizeof(Sample) == 1 && needsNoTransferWork(frame.color))
        terms.emplace(k);
    const uint8_t* source = frame.bytes.data();
    const uint8_t* sourceChroma = source + planes.chromaOffset();
    std::vector<Rgb> rows(2 * size_t(p.contentWidth));
    for (uint32_t j = 0; j < p.contentHeight; j += 2) {
        for (uint32_t half = 0; half < 2; ++half) {
            const uint32_t sourceRow = t.ys[j + half];
            const uint8_t* lumaRow = source + size_t(sourceRow) * planes.stride;
            const uint8_t* chromaRow = sourceChroma + size_t(sourceRow / 2) * planes.stride;
            Rgb* rgbRow = rows.data() + size_t(half) * p.contentWidth;
            uint8_t* to = luma + size_t(p.y0 + j + half) * p.width + p.x0;
            for (uint32_t i = 0; i < p.contentWidth; ++i) {
                const size_t x = t.xs[i];
                const size_t pair = (x / 2) * 2 * sizeof(Sample);
                const auto rgb =
                    terms ? terms->rgb(lumaRow[x], chromaRow[pair], chromaRow[pair + 1])
                          : ycbcrToDisplayRgb(normalisedSample<Sample>(lumaRow + x * sizeof(Sample)),
                                              normalisedSample<Sample>(chromaRow + pair),
                                              normalisedSample<Sample>(chromaRow + pair + sizeof(Sample)),
                                              frame.color, k);
                rgbRow[i] = rgb;
                to[i] = quantise(255.0 * (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]));
            }
        }
        uint8_t* to = chroma + size_t((p.y0 + j) / 2) * p.width + p.x0;
        for (uint32_t i = 0; i < p.contentWidth; i += 2) {
            const Rgb* top = rows.data() + i;
            const Rgb* bottom = rows.data() + p.contentWidth + i;
            Rgb mean{};
            for (size_t c = 0; c < 3; ++c)
                mean[c] = (top[0][c] + top[1][c] + bottom[0][c] + bottom[1][c]) / 4.0;
            to[i] = quantise(255.0 * (-0.114572 * mean[0] - 0.385428 * mean[1] + 0.5 * mean[2]) + 128.0);
            to[i + 1] = quantise(255.0 * (0.5 * mean[0] - 0.454153 * mean[1] - 0.045847 * mean[2]) + 128.0);
        }
    }
}

} // namespace

bool copyFrameToNv12(const DecodedFrame& frame, std::span<uint8_t> destination, uint32_t width, uint32_t height)
{
    if (frame.bytes.empty() && frame.sharedTexture) {
        DecodedFrame readBack = frame;
        if (!materializeCpuFrame(readBack))
            return false;
        return copyFrameToNv12(readBack, destination, width, height);
    }
    if (frame.width < 1 || frame.height < 1)
        return false;
    if (width % 2 != 0 || height % 2 != 0 || width < 1 || height < 1 || width > maxFrameDimension ||
        height > maxFrameDimension)
        return false;
    const auto required = nv12FrameSize(width, height);
    if (!required || *required > destination.size())
        return false;
    const auto planes = locateFramePlanes(frame);
    if (!planes)
        return false;

    const size_t lumaBytes = size_t(width) * height;
    uint8_t* luma = destination.data();
    uint8_t* chroma = luma + lumaBytes;
    std::memset(luma, 0, lumaBytes);
    std::memset(chroma, 128, *required - lumaBytes);

    const double scale = std::min({double(width) / frame.width, double(height) / frame.height, 1.0});
    Placement p{width, height, contentExtent(frame.width, scale, width), contentExtent(frame.height, scale, height),
                0, 0};
    p.x0 = ((width - p.contentWidth) / 2) & ~1u;
    p.y0 = ((height - p.contentHeight) / 2) & ~1u;

    const bool plain = isPlainPicture(frame);
    if (plain && p.contentWidth == frame.width && p.contentHeight == frame.height) {
        copySameSize(frame.bytes.data(), *planes, p, luma, chroma);
        return true;
    }
    auto& tables = samplingTables;
    tables.prepare(frame.width, frame.height, p.contentWidth, p.contentHeight);
    if (plain)
        copyNearest(frame.bytes.data(), *planes, p, tables, luma, chroma);
    else if (frame.pixelFormat == PixelFormat::P010)
        copyConverted<uint16_t>(frame, *planes, p, tables, luma, chroma);
    else
        copyConverted<uint8_t>(frame, *planes, p, tables, luma, chroma);
    return true;
}

} // namespace media
