#include "media/Nv12ScaledCopy.h"

#include "media/ColorConversion.h"
#include "media/CpuFrameMaterializer.h"
#include "media/FrameGeometry.h"
#include "media/Nv12BlockKernel.h"
#include "media/Nv12OutputColour.h"
#include "media/Sdr8BitNv12Tables.h"
#include "media/Sdr8BitTerms.h"
#include "media/SimdLevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

struct Placement {
    uint32_t width, height;             // destination picture
    uint32_t contentWidth, contentHeight;
    uint32_t x0, y0;
};

void copySameSize(const FramePlanes& planes, const Placement& p, uint8_t* luma,
                  uint8_t* chroma)
{
    for (uint32_t row = 0; row < p.contentHeight; ++row)
        std::memcpy(luma + size_t(p.y0 + row) * p.width + p.x0, planes.luma + size_t(row) * planes.stride, p.contentWidth);
    const uint8_t* sourceChroma = planes.chroma;
    for (uint32_t row = 0; row < p.contentHeight / 2; ++row)
        std::memcpy(chroma + size_t(p.y0 / 2 + row) * p.width + p.x0, sourceChroma + size_t(row) * planes.stride,
                    p.contentWidth);
}

void copyNearest(const FramePlanes& planes, const Placement& p, const SamplingTables& t,
                 uint8_t* luma, uint8_t* chroma)
{
    for (uint32_t j = 0; j < p.contentHeight; ++j) {
        const uint8_t* from = planes.luma + size_t(t.ys[j]) * planes.stride;
        uint8_t* to = luma + size_t(p.y0 + j) * p.width + p.x0;
        for (uint32_t i = 0; i < p.contentWidth; ++i)
            to[i] = from[t.xs[i]];
    }
    const uint8_t* sourceChroma = planes.chroma;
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
    const uint8_t* source = planes.luma;
    const uint8_t* sourceChroma = planes.chroma;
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
                rgbRow[i] = ycbcrToDisplayRgb(normalisedSample<Sample>(lumaRow + x * sizeof(Sample)),
                                              normalisedSample<Sample>(chromaRow + pair),
                                              normalisedSample<Sample>(chromaRow + pair + sizeof(Sample)),
                                              frame.color, k);
                to[i] = nv12Luma(rgbRow[i]);
            }
        }
        uint8_t* to = chroma + size_t((p.y0 + j) / 2) * p.width + p.x0;
        for (uint32_t i = 0; i < p.contentWidth; i += 2) {
            const Rgb* top = rows.data() + i;
            const Rgb* bottom = rows.data() + p.contentWidth + i;
            writeNv12Chroma(top[0], top[1], bottom[0], bottom[1], to + i);
        }
    }
}

// The samples of the four output pixels (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1) that make
// one output chroma pair: their luma samples, and their Cb/Cr pairs, a byte each, packed.
struct BlockSamples {
    uint32_t lumas = 0;
    uint64_t pairs = 0;

    bool operator==(const BlockSamples&) const = default;
    uint8_t y(size_t n) const { return uint8_t(lumas >> (8 * n)); }
    uint8_t cb(size_t n) const { return uint8_t(pairs >> (16 * n)); }
    uint8_t cr(size_t n) const { return uint8_t(pairs >> (16 * n + 8)); }
};

struct BlockResult {
    uint8_t luma[4], cb, cr;
};

BlockResult convertBlock(const Sdr8BitTerms& terms, const BlockSamples& samples)
{
    BlockResult result;
    Rgb rgb[4];
    for (size_t n = 0; n < 4; ++n) {
        rgb[n] = terms.rgb(samples.y(n), samples.cb(n), samples.cr(n));
        result.luma[n] = nv12Luma(rgb[n]);
    }
    uint8_t chromaPair[2];
    writeNv12Chroma(rgb[0], rgb[1], rgb[2], rgb[3], chromaPair);
    result.cb = chromaPair[0], result.cr = chromaPair[1];
    return result;
}

// A block's result depends on its samples alone, and screen content repeats blocks a great
// deal (flat areas, the same edge on every row), so results are kept in a small cache indexed
// by a hash of the samples. One cache per thread, kept from frame to frame while the colour stays.
class BlockResults {
public:
    void prepare(const Sdr8BitTerms& terms)
    {
        if (terms_ == &terms)
            return;
        terms_ = &terms;
        entries_.assign(size_t(1) << indexBits, Entry{});
    }

    const BlockResult& of(const BlockSamples& samples)
    {
        const uint64_t mixed = (samples.pairs ^ (uint64_t(samples.lumas) << 17)) * 0x9E3779B97F4A7C15ull;
        Entry& entry = entries_[mixed >> (64 - indexBits)];
        if (!entry.filled || !(entry.samples == samples)) {
            entry.samples = samples;
            entry.result = convertBlock(*terms_, samples);
            entry.filled = true;
        }
        return entry.result;
    }

private:
    static constexpr unsigned indexBits = 14;
    struct Entry {
        BlockSamples samples;
        BlockResult result{};
        bool filled = false;
    };
    const Sdr8BitTerms* terms_ = nullptr;
    std::vector<Entry> entries_;
};

thread_local BlockResults blockResults;

uint32_t loadTwo(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

void storeTwo(uint8_t* at, uint8_t first, uint8_t second)
{
    const uint8_t both[2] = {first, second};
    std::memcpy(at, both, 2);
}

// Scaled 8-bit pictures without transfer work, block by block: the sampling tables say where each
// of a block's four pixels is.
void copyConverted8Bit(const DecodedFrame& frame, const FramePlanes& planes, const Placement& p,
                       const SamplingTables& t, uint8_t* luma, uint8_t* chroma)
{
    BlockResults& results = blockResults;
    results.prepare(sdr8BitNv12Tables(frame.color).terms);
    const uint8_t* source = planes.luma;
    const uint8_t* sourceChroma = planes.chroma;
    const uint32_t* xs = t.xs.data();
    const uint32_t* ys = t.ys.data();
    const uint32_t contentWidth = p.contentWidth;
    BlockSamples previous;
    BlockResult previousResult = results.of(previous);
    for (uint32_t j = 0; j < p.contentHeight; j += 2) {
        const uint8_t* top = source + size_t(ys[j]) * planes.stride;
        const uint8_t* bottom = source + size_t(ys[j + 1]) * planes.stride;
        const uint8_t* chromaTop = sourceChroma + size_t(ys[j] / 2) * planes.stride;
        const uint8_t* chromaBottom = sourceChroma + size_t(ys[j + 1] / 2) * planes.stride;
        uint8_t* outTop = luma + size_t(p.y0 + j) * p.width + p.x0;
        uint8_t* outBottom = outTop + p.width;
        uint8_t* chromaOut = chroma + size_t((p.y0 + j) / 2) * p.width + p.x0;
        for (uint32_t i = 0; i < contentWidth; i += 2) {
            BlockSamples samples;
            const size_t left = xs[i], right = xs[i + 1];
            samples.lumas = uint32_t(top[left]) | uint32_t(top[right]) << 8 | uint32_t(bottom[left]) << 16 |
                            uint32_t(bottom[right]) << 24;
            samples.pairs = uint64_t(loadTwo(chromaTop + left / 2 * 2)) |
                            uint64_t(loadTwo(chromaTop + right / 2 * 2)) << 16 |
                            uint64_t(loadTwo(chromaBottom + left / 2 * 2)) << 32 |
                            uint64_t(loadTwo(chromaBottom + right / 2 * 2)) << 48;
            if (!(samples == previous)) {
                previous = samples;
                previousResult = results.of(samples);
            }
            storeTwo(outTop + i, previousResult.luma[0], previousResult.luma[1]);
            storeTwo(outBottom + i, previousResult.luma[2], previousResult.luma[3]);
            storeTwo(chromaOut + i, previousResult.cb, previousResult.cr);
        }
    }
}

// One unscaled block: the chroma pair's entry when it holds for all four luma samples, else the
// rule through the block cache.
struct UnscaledBlocks {
    const Sdr8BitNv12Tables& tables;
    BlockResults& results;

    void convert(const Nv12BlockRows& rows, uint32_t i) const
    {
        const uint32_t pairWord = loadTwo(rows.cbCr + i);
        const auto& entry = tables.pairs[pairWord];
        const uint8_t y0 = rows.top[i], y1 = rows.top[i + 1], y2 = rows.bottom[i], y3 = rows.bottom[i + 1];
        if (entry.holdsFor(y0) && entry.holdsFor(y1) && entry.holdsFor(y2) && entry.holdsFor(y3)) [[likely]] {
            const auto* lumaOf = tables.luma.values.data();
            storeTwo(rows.outTop + i, uint8_t(fixedPointByte(lumaOf[y0] + entry.lumaTerm)),
                     uint8_t(fixedPointByte(lumaOf[y1] + entry.lumaTerm)));
            storeTwo(rows.outBottom + i, uint8_t(fixedPointByte(lumaOf[y2] + entry.lumaTerm)),
                     uint8_t(fixedPointByte(lumaOf[y3] + entry.lumaTerm)));
            storeTwo(rows.outCbCr + i, entry.cb, entry.cr);
            return;
        }
        BlockSamples samples;
        samples.lumas = uint32_t(y0) | uint32_t(y1) << 8 | uint32_t(y2) << 16 | uint32_t(y3) << 24;
        samples.pairs = pairWord * 0x0001000100010001ull;
        const BlockResult& result = results.of(samples);
        storeTwo(rows.outTop + i, result.luma[0], result.luma[1]);
        storeTwo(rows.outBottom + i, result.luma[2], result.luma[3]);
        storeTwo(rows.outCbCr + i, result.cb, result.cr);
    }
};

// Unscaled 8-bit pictures without transfer work: the four pixels of a block are neighbours that
// share one chroma pair. The single-precision kernel of the active level converts the blocks it
// can vouch for and leaves the rest to the block path.
void copyConvertedUnscaled8Bit(const DecodedFrame& frame, const FramePlanes& planes, const Placement& p,
                               uint8_t* luma, uint8_t* chroma)
{
    const Sdr8BitNv12Tables& tables = sdr8BitNv12Tables(frame.color);
    BlockResults& results = blockResults;
    results.prepare(tables.terms);
    const UnscaledBlocks blocks{tables, results};
    const auto kernel = activeSimdLevel() == SimdLevel::Avx2 ? convertNv12BlocksAvx2 : convertNv12BlocksSse2;
    thread_local std::vector<uint32_t> unsure;
    if (unsure.size() < p.contentWidth / 2)
        unsure.resize(p.contentWidth / 2);
    const Nv12KernelCoefficients k(ycbcrCoefficients(frame.pixelFormat, frame.color.range, frame.color.matrix));
    const uint8_t* source = planes.luma;
    const uint8_t* sourceChroma = planes.chroma;
    for (uint32_t j = 0; j < p.contentHeight; j += 2) {
        Nv12BlockRows rows;
        rows.top = source + size_t(j) * planes.stride;
        rows.bottom = rows.top + planes.stride;
        rows.cbCr = sourceChroma + size_t(j / 2) * planes.stride;
        rows.outTop = luma + size_t(p.y0 + j) * p.width + p.x0;
        rows.outBottom = rows.outTop + p.width;
        rows.outCbCr = chroma + size_t((p.y0 + j) / 2) * p.width + p.x0;
        rows.width = p.contentWidth;
        if (j > 0)
            rows.sourceStride = planes.stride, rows.outputStride = p.width;
        const uint32_t count = kernel(k, rows, unsure.data());
        for (uint32_t n = 0; n < count; ++n)
            blocks.convert(rows, unsure[n]);
    }
}

} // namespace

bool copyFrameToNv12(const DecodedFrame& frame, std::span<uint8_t> destination, uint32_t width, uint32_t height)
{
    if (!frame.hasCpuPlanes() && frame.sharedTexture) {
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
    const double scale = std::min({double(width) / frame.width, double(height) / frame.height, 1.0});
    Placement p{width, height, contentExtent(frame.width, scale, width), contentExtent(frame.height, scale, height),
                0, 0};
    p.x0 = ((width - p.contentWidth) / 2) & ~1u;
    p.y0 = ((height - p.contentHeight) / 2) & ~1u;
    // The black border, where the picture leaves one; content that fills the destination writes
    // every byte itself.
    if (p.contentWidth != width || p.contentHeight != height) {
        std::memset(luma, 0, lumaBytes);
        std::memset(chroma, 128, *required - lumaBytes);
    }

    const bool plain = isPlainPicture(frame);
    if (plain && p.contentWidth == frame.width && p.contentHeight == frame.height) {
        copySameSize(*planes, p, luma, chroma);
        return true;
    }
    auto& tables = samplingTables;
    tables.prepare(frame.width, frame.height, p.contentWidth, p.contentHeight);
    if (plain)
        copyNearest(*planes, p, tables, luma, chroma);
    else if (frame.pixelFormat == PixelFormat::P010)
        copyConverted<uint16_t>(frame, *planes, p, tables, luma, chroma);
    else if (needsNoTransferWork(frame.color) && p.contentWidth == frame.width && p.contentHeight == frame.height)
        copyConvertedUnscaled8Bit(frame, *planes, p, luma, chroma);
    else if (needsNoTransferWork(frame.color))
        copyConverted8Bit(frame, *planes, p, tables, luma, chroma);
    else
        copyConverted<uint8_t>(frame, *planes, p, tables, luma, chroma);
    return true;
}

} // namespace media
