/*
 * Precomputes, for each of the 65536 Cb/Cr pairs of a range and matrix, the luma term and chroma
 * bytes of the converted NV12 picture, with the span of luma samples they hold for. A pair that
 * fails a check keeps its default empty span, so holdsFor is false and the stored terms have to be
 * used instead.
 */
#include "media/Sdr8BitNv12Tables.h"

#include "media/ColourKeyedTables.h"
#include "media/Nv12OutputColour.h"
#include "media/Sdr8BitTerms.h"

#include <cmath>
#include <memory>

namespace media {
namespace {

// More than 1e-9 from the nearest rounding boundary, or clamped anyway.
bool clearOfBoundary(double value)
{
    if (value <= 0.0 || value >= 255.0)
        return true;
    // 127.5 gives 0 and fails, as a tiny error could round it either way; 127.3 gives 0.2 in
    // magnitude and passes.
    return std::abs(value - std::floor(value) - 0.5) > 1e-9;
}

bool unclamped(const Sdr8BitTerms& terms, int y, int cb, int cr)
{
    const double r = terms.luma[y] + terms.crToR[cr];
    const double g = terms.luma[y] + terms.cbToG[cb] + terms.crToG[cr];
    const double b = terms.luma[y] + terms.cbToB[cb];
    return r >= 0.0 && r <= 1.0 && g >= 0.0 && g <= 1.0 && b >= 0.0 && b <= 1.0;
}

Sdr8BitNv12Tables::Pair solvePair(const Sdr8BitTerms& terms, const FixedPointLuma& luma, int cb, int cr)
{
    Sdr8BitNv12Tables::Pair pair;
    int first = 0;
    // The luma term never falls as y rises, so the unclamped samples form one unbroken run, found
    // by its first and last member.
    while (first < 256 && !unclamped(terms, first, cb, cr))
        ++first;
    int last = first;
    while (last + 1 < 256 && unclamped(terms, last + 1, cb, cr))
        ++last;
    if (first == 256)
        return pair;
    const auto rgbOf = [&](int y) { return terms.rgb(uint8_t(y), uint8_t(cb), uint8_t(cr)); };
    // The part of the output luma that chroma alone contributes, in byte units, using the BT.709
    // luma weights.
    const double ideal = 255.0 * (0.2126 * terms.crToR[cr] + 0.7152 * (terms.cbToG[cb] + terms.crToG[cr])
                                  + 0.0722 * terms.cbToB[cb]);
    const auto term = solveFixedPointTerm(luma, ideal, [&](int y) { return nv12Luma(rgbOf(y)); }, false, first, last);
    if (!term)
        return pair;
    // Chroma is evaluated for uniform blocks at both ends of the run; both must quantise to the
    // same bytes, clear of a rounding boundary, for one stored value to serve the whole run.
    const auto low = rgbOf(first), high = rgbOf(last);
    const auto atLow = nv12ChromaValues(low, low, low, low), atHigh = nv12ChromaValues(high, high, high, high);
    if (!clearOfBoundary(atLow.cb) || !clearOfBoundary(atLow.cr) || !clearOfBoundary(atHigh.cb)
        || !clearOfBoundary(atHigh.cr) || quantiseNv12Sample(atLow.cb) != quantiseNv12Sample(atHigh.cb)
        || quantiseNv12Sample(atLow.cr) != quantiseNv12Sample(atHigh.cr))
        return pair;
    pair.lumaTerm = *term;
    pair.first = uint8_t(first);
    pair.last = uint8_t(last);
    pair.cb = quantiseNv12Sample(atLow.cb);
    pair.cr = quantiseNv12Sample(atLow.cr);
    return pair;
}

std::unique_ptr<Sdr8BitNv12Tables> build(const ColorDescription& color)
{
    const auto k = ycbcrCoefficients(PixelFormat::Nv12, color.range, color.matrix);
    // The pairs alone take 65536 times 8 bytes, 512 KiB, so the tables are built on the heap.
    auto t = std::make_unique<Sdr8BitNv12Tables>(k);
    for (int cr = 0; cr < 256; ++cr)
        for (int cb = 0; cb < 256; ++cb)
            t->pairs[size_t(cr << 8 | cb)] = solvePair(t->terms, t->luma, cb, cr);
    return t;
}

} // namespace

const Sdr8BitNv12Tables& sdr8BitNv12Tables(const ColorDescription& color)
{
    return colourKeyedTables<Sdr8BitNv12Tables>(color, build);
}

} // namespace media
