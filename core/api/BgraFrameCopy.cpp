#include "api/BgraFrameCopy.h"

#include "api/BgraRowKernels.h"
#include "api/Sdr8BitBgraTables.h"
#include "media/ColorConversion.h"
#include "media/CpuFrameMaterializer.h"
#include "media/FrameGeometry.h"
#include "media/Sdr8BitTerms.h"
#include "media/SimdLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace api {
namespace {

// The fixed-point rule of an 8-bit SDR picture, one pixel at a time (the scaled copy).
struct FixedPointRule {
    const Sdr8BitBgraTables& tables;
    static constexpr std::size_t sampleBytes = 1;

    void pixel(const std::uint8_t* y, const std::uint8_t* cbCr, std::uint8_t* out) const
    {
        const std::uint32_t bgra = sdr8BitPixel(tables, y[0], cbCr[0], cbCr[1]);
        std::memcpy(out, &bgra, 4);
    }
};

// The colour rule per pixel, for P010 and for pictures that need transfer or primaries work.
template <typename Sample>
struct GenericRule {
    const media::ColorDescription& color;
    media::YcbcrCoefficients k;
    static constexpr std::size_t sampleBytes = sizeof(Sample);

    static double normalised(const std::uint8_t* at)
    {
        if constexpr (sizeof(Sample) == 1)
            return at[0] / 255.0;
        else
            return std::uint16_t(at[0] | (at[1] << 8)) / 65535.0;
    }

    void pixel(const std::uint8_t* y, const std::uint8_t* cbCr, std::uint8_t* out) const
    {
        const auto rgb = media::ycbcrToDisplayRgb(normalised(y), normalised(cbCr), normalised(cbCr + sizeof(Sample)),
                                                  color, k);
        out[0] = toBgraByte(rgb[2]);
        out[1] = toBgraByte(rgb[1]);
        out[2] = toBgraByte(rgb[0]);
        out[3] = 255;
    }
};

// The source position of every output column and row; identity for the native copy.
struct SamplingMaps {
    std::uint32_t sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    std::vector<std::uint32_t> columns, rows;

    void prepare(std::uint32_t fromWidth, std::uint32_t fromHeight, std::uint32_t toWidth, std::uint32_t toHeight)
    {
        if (fromWidth == sourceWidth && fromHeight == sourceHeight && toWidth == width && toHeight == height)
            return;
        const auto fill = [](std::vector<std::uint32_t>& map, std::uint32_t count, std::uint64_t source) {
            map.resize(count);
            for (std::uint32_t i = 0; i < count; ++i)
                map[i] = std::uint32_t(std::min<std::uint64_t>(source * i / count, source - 1));
        };
        fill(columns, toWidth, fromWidth);
        fill(rows, toHeight, fromHeight);
        sourceWidth = fromWidth, sourceHeight = fromHeight, width = toWidth, height = toHeight;
    }
};

struct Picture {
    const std::uint8_t* luma;
    const std::uint8_t* chroma;
    std::size_t stride;
};

// Two output rows share each chroma row; the kernel of the active vector level converts them.
void convertNativeSdr8(const Picture& p, const Sdr8BitBgraTables& t, std::uint32_t width, std::uint32_t height,
                       std::uint8_t* output)
{
    const auto kernel = media::activeSimdLevel() == media::SimdLevel::Avx2 ? convertRowPairAvx2 : convertRowPairSse2;
    for (std::uint32_t row = 0; row < height; row += 2) {
        const bool pair = row + 1 < height;
        BgraRowPair rows;
        rows.top = p.luma + row * p.stride;
        rows.bottom = pair ? rows.top + p.stride : rows.top;
        rows.cbCr = p.chroma + (row / 2) * p.stride;
        rows.outTop = reinterpret_cast<std::uint32_t*>(output + std::size_t(row) * width * 4);
        rows.outBottom = pair ? rows.outTop + width : rows.outTop;
        rows.width = width;
        kernel(t, rows);
    }
}

template <typename Rule>
void convertMapped(const Picture& p, const Rule& rule, const SamplingMaps& maps, std::uint8_t* output)
{
    for (std::uint32_t row = 0; row < maps.height; ++row) {
        const std::uint32_t from = maps.rows[row];
        const std::uint8_t* y = p.luma + from * p.stride;
        const std::uint8_t* cbCr = p.chroma + (from / 2) * p.stride;
        std::uint8_t* out = output + std::size_t(row) * maps.width * 4;
        for (std::uint32_t x = 0; x < maps.width; ++x) {
            const std::size_t column = maps.columns[x];
            rule.pixel(y + column * Rule::sampleBytes, cbCr + (column & ~std::size_t(1)) * Rule::sampleBytes,
                       out + 4 * std::size_t(x));
        }
    }
}

thread_local SamplingMaps threadMaps;

// Resolves a GPU-only frame into CPU bytes; `holder` keeps the read-back copy alive.
const media::DecodedFrame* cpuFrame(const media::DecodedFrame& frame, std::optional<media::DecodedFrame>& holder)
{
    if (frame.hasCpuPlanes() || !frame.sharedTexture)
        return &frame;
    holder.emplace(frame);
    if (!media::materializeCpuFrame(*holder))
        return nullptr;
    return &*holder;
}

bool convert(const media::DecodedFrame& source, std::uint8_t* output, std::uint32_t width, std::uint32_t height,
             bool native)
{
    std::optional<media::DecodedFrame> readBack;
    const media::DecodedFrame* frame = cpuFrame(source, readBack);
    if (frame == nullptr || output == nullptr || width == 0 || height == 0 || frame->width == 0
        || frame->height == 0)
        return false;
    const auto planes = media::locateFramePlanes(*frame);
    if (!planes)
        return false;
    const Picture picture{planes->luma, planes->chroma, planes->stride};
    const bool eightBit = frame->pixelFormat == media::PixelFormat::Nv12;
    const Sdr8BitBgraTables* tables =
        eightBit && media::needsNoTransferWork(frame->color) ? sdr8BitBgraTables(frame->color) : nullptr;
    if (tables != nullptr) {
        if (native) {
            convertNativeSdr8(picture, *tables, width, height, output);
        } else {
            threadMaps.prepare(frame->width, frame->height, width, height);
            convertMapped(picture, FixedPointRule{*tables}, threadMaps, output);
        }
    } else {
        threadMaps.prepare(frame->width, frame->height, width, height);
        const auto k = media::ycbcrCoefficients(frame->pixelFormat, frame->color.range, frame->color.matrix);
        if (eightBit)
            convertMapped(picture, GenericRule<std::uint8_t>{frame->color, k}, threadMaps, output);
        else
            convertMapped(picture, GenericRule<std::uint16_t>{frame->color, k}, threadMaps, output);
    }
    repairGreenTopRows(output, width, height);
    return true;
}

} // namespace

BgraSize fitBgraSize(std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t maxWidth,
                     std::uint32_t maxHeight)
{
    if (maxWidth == 0 && maxHeight == 0)
        return {frameWidth, frameHeight};
    const double widthRatio = double(maxWidth) / frameWidth;
    const double heightRatio = double(maxHeight) / frameHeight;
    const double scale = std::min(std::min(widthRatio, heightRatio), 1.0);
    const auto side = [scale](std::uint32_t length) {
        return std::max<std::uint32_t>(std::uint32_t(std::lround(length * scale)), 1);
    };
    return {side(frameWidth), side(frameHeight)};
}

bool convertFrameToBgra(const media::DecodedFrame& frame, std::uint8_t* output)
{
    return convert(frame, output, frame.width, frame.height, true);
}

bool convertFrameToBgraScaled(const media::DecodedFrame& frame, std::uint8_t* output, std::uint32_t width,
                              std::uint32_t height)
{
    return convert(frame, output, width, height, false);
}

void repairGreenTopRows(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::uint32_t greenRows = 0;
    for (; greenRows < std::min<std::uint32_t>(height, 16); ++greenRows) {
        const std::uint8_t* row = bgra + greenRows * rowBytes;
        std::uint64_t green = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 4 * std::size_t(x);
            green += pixel[0] <= 8 && pixel[2] <= 8 && pixel[1] >= 32;
        }
        if (green * 10 < std::uint64_t(width) * 9)
            break;
    }
    if (greenRows == 0 || greenRows == height)
        return;
    std::memmove(bgra, bgra + greenRows * rowBytes, (height - greenRows) * rowBytes);
    std::uint8_t* tail = bgra + (height - greenRows) * rowBytes;
    for (std::size_t i = 0; i < greenRows * rowBytes; i += 4) {
        tail[i] = tail[i + 1] = tail[i + 2] = 0;
        tail[i + 3] = 255;
    }
}

} // namespace api
