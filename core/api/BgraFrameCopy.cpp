#include "api/BgraFrameCopy.h"

#include "media/ColorConversion.h"
#include "media/CpuFrameMaterializer.h"
#include "media/FrameGeometry.h"
#include "media/Sdr8BitTerms.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace api {
namespace {

// lround(clamp(value, 0, 1) × 255) without a library call: halves round away from zero, and the
// correction catches a sum that rounded up to the next integer.
inline std::uint8_t toByte(double value)
{
    const double scaled = std::clamp(value, 0.0, 1.0) * 255.0;
    auto rounded = long(scaled + 0.5);
    if (double(rounded) - scaled > 0.5)
        --rounded;
    return std::uint8_t(rounded);
}

// For 8-bit SDR BT.709 pictures R depends only on (Y, Cr) and B only on (Y, Cb), so both come
// from 256 × 256 byte tables made by the colour rule itself. G needs all three samples; it is
// summed from per-sample terms in the rule's own order of operations, so its bytes are the
// rule's bytes too.
struct Sdr8BitTables {
    std::array<std::uint8_t, 65536> red;  // [y][cr]
    std::array<std::uint8_t, 65536> blue; // [y][cb]
    media::Sdr8BitTerms terms;
    static constexpr std::size_t sampleBytes = 1;

    explicit Sdr8BitTables(const media::ColorDescription& color)
        : terms(media::ycbcrCoefficients(media::PixelFormat::Nv12, color.range, color.matrix))
    {
        const auto k = media::ycbcrCoefficients(media::PixelFormat::Nv12, color.range, color.matrix);
        const double neutral = 128 / 255.0;
        for (int y = 0; y < 256; ++y) {
            for (int c = 0; c < 256; ++c) {
                red[y * 256 + c] = toByte(media::ycbcrToDisplayRgb(y / 255.0, neutral, c / 255.0, color, k)[0]);
                blue[y * 256 + c] = toByte(media::ycbcrToDisplayRgb(y / 255.0, c / 255.0, neutral, color, k)[2]);
            }
        }
    }

    void pixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t* out) const
    {
        out[0] = blue[y * 256 + cb];
        out[1] = toByte(terms.luma[y] + terms.cbToG[cb] + terms.crToG[cr]);
        out[2] = red[y * 256 + cr];
        out[3] = 255;
    }

    void pixel(const std::uint8_t* y, const std::uint8_t* cbCr, std::uint8_t* out) const
    {
        pixel(y[0], cbCr[0], cbCr[1], out);
    }
};

// Built once per range and matrix and kept for the process's life.
const Sdr8BitTables& sdr8BitTables(const media::ColorDescription& color)
{
    constexpr std::size_t kinds = 4;
    static std::array<std::atomic<const Sdr8BitTables*>, kinds * kinds> built{};
    static std::mutex building;
    const std::size_t slot = std::min<std::size_t>(std::size_t(color.range), kinds - 1) * kinds
                           + std::min<std::size_t>(std::size_t(color.matrix), kinds - 1);
    if (const auto* tables = built[slot].load(std::memory_order_acquire))
        return *tables;
    std::lock_guard lock(building);
    if (const auto* tables = built[slot].load(std::memory_order_relaxed))
        return *tables;
    media::ColorDescription key;
    key.range = color.range;
    key.matrix = color.matrix;
    const auto* tables = new Sdr8BitTables(key);
    built[slot].store(tables, std::memory_order_release);
    return *tables;
}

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
        out[0] = toByte(rgb[2]);
        out[1] = toByte(rgb[1]);
        out[2] = toByte(rgb[0]);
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

#if defined(__SSE2__)
// Green of two pixels that share a chroma pair, in the rule's order of operations and with the
// toByte rounding, two lanes at a time. Returns the bytes in the low 8 bits of each 32-bit lane.
inline __m128i greenPair(const Sdr8BitTables& t, std::uint8_t y0, std::uint8_t y1, __m128d cbTerm, __m128d crTerm)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d scale = _mm_set1_pd(255.0);
    const __m128d half = _mm_set1_pd(0.5);
    __m128d value = _mm_add_pd(_mm_add_pd(_mm_set_pd(t.terms.luma[y1], t.terms.luma[y0]), cbTerm), crTerm);
    value = _mm_mul_pd(_mm_min_pd(_mm_max_pd(value, zero), one), scale);
    __m128i rounded = _mm_cvttpd_epi32(_mm_add_pd(value, half));
    const __m128d over = _mm_cmpgt_pd(_mm_sub_pd(_mm_cvtepi32_pd(rounded), value), half);
    const __m128i overMask = _mm_shuffle_epi32(_mm_castpd_si128(over), _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_add_epi32(rounded, overMask);
}
#endif

inline std::uint32_t packPixel(std::uint8_t blue, std::uint32_t green, std::uint8_t red)
{
    return std::uint32_t(blue) | (green << 8) | (std::uint32_t(red) << 16) | 0xFF000000u;
}

// Two output rows share each chroma row, so each chroma pair is read once for four pixels.
void convertNativeSdr8(const Picture& p, const Sdr8BitTables& t, std::uint32_t width, std::uint32_t height,
                       std::uint8_t* output)
{
    for (std::uint32_t row = 0; row < height; row += 2) {
        const bool pair = row + 1 < height;
        const std::uint8_t* top = p.luma + row * p.stride;
        const std::uint8_t* bottom = pair ? top + p.stride : top;
        const std::uint8_t* cbCr = p.chroma + (row / 2) * p.stride;
        auto* outTop = reinterpret_cast<std::uint32_t*>(output + std::size_t(row) * width * 4);
        auto* outBottom = pair ? outTop + width : outTop;
        std::uint32_t x = 0;
        for (; x + 1 < width; x += 2) {
            const std::uint8_t cb = cbCr[x], cr = cbCr[x + 1];
            const std::uint8_t* redRow = t.red.data() + cr;
            const std::uint8_t* blueRow = t.blue.data() + cb;
            const std::uint8_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
#if defined(__SSE2__)
            const __m128d cbTerm = _mm_set1_pd(t.terms.cbToG[cb]);
            const __m128d crTerm = _mm_set1_pd(t.terms.crToG[cr]);
            const __m128i greenTop = greenPair(t, a, b, cbTerm, crTerm);
            const __m128i greenBottom = greenPair(t, c, d, cbTerm, crTerm);
            const auto g0 = std::uint32_t(_mm_cvtsi128_si32(greenTop));
            const auto g1 = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(greenTop, 1)));
            const auto g2 = std::uint32_t(_mm_cvtsi128_si32(greenBottom));
            const auto g3 = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(greenBottom, 1)));
#else
            const double cbTerm = t.terms.cbToG[cb], crTerm = t.terms.crToG[cr];
            const std::uint32_t g0 = toByte(t.terms.luma[a] + cbTerm + crTerm),
                                g1 = toByte(t.terms.luma[b] + cbTerm + crTerm),
                                g2 = toByte(t.terms.luma[c] + cbTerm + crTerm),
                                g3 = toByte(t.terms.luma[d] + cbTerm + crTerm);
#endif
            outTop[x] = packPixel(blueRow[a * 256], g0, redRow[a * 256]);
            outTop[x + 1] = packPixel(blueRow[b * 256], g1, redRow[b * 256]);
            outBottom[x] = packPixel(blueRow[c * 256], g2, redRow[c * 256]);
            outBottom[x + 1] = packPixel(blueRow[d * 256], g3, redRow[d * 256]);
        }
        if (x < width) {
            t.pixel(top[x], cbCr[x], cbCr[x + 1], reinterpret_cast<std::uint8_t*>(outTop + x));
            t.pixel(bottom[x], cbCr[x], cbCr[x + 1], reinterpret_cast<std::uint8_t*>(outBottom + x));
        }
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
    if (!frame.bytes.empty() || !frame.sharedTexture)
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
    const Picture picture{frame->bytes.data(), frame->bytes.data() + planes->chromaOffset(), planes->stride};
    const bool eightBit = frame->pixelFormat == media::PixelFormat::Nv12;
    if (eightBit && media::needsNoTransferWork(frame->color)) {
        const auto& tables = sdr8BitTables(frame->color);
        if (native) {
            convertNativeSdr8(picture, tables, width, height, output);
        } else {
            threadMaps.prepare(frame->width, frame->height, width, height);
            convertMapped(picture, tables, threadMaps, output);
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
