#include "api/Sdr8BitBgraTables.h"

#include "media/ColorConversion.h"
#include "media/ColourKeyedTables.h"
#include "media/Sdr8BitTerms.h"

#include <memory>

namespace api {
namespace {

std::unique_ptr<Sdr8BitBgraTables> build(const media::ColorDescription& color)
{
    const auto k = media::ycbcrCoefficients(media::PixelFormat::Nv12, color.range, color.matrix);
    auto t = std::make_unique<Sdr8BitBgraTables>(k);
    const media::Sdr8BitTerms& terms = t->terms;
    const auto solve = [&](double ideal, auto ruleByte) {
        return media::solveFixedPointTerm(t->luma, ideal * 255.0, ruleByte, true);
    };

    // A red or blue term that cannot follow the rule puts every pair with that sample on the
    // boundary list; the stored term then only has to be harmless.
    std::array<bool, 256> redOnBoundary{}, blueOnBoundary{};
    for (int c = 0; c < 256; ++c) {
        const auto red = solve(terms.crToR[c], [&](int y) { return toBgraByte(terms.luma[y] + terms.crToR[c]); });
        const auto blue = solve(terms.cbToB[c], [&](int y) { return toBgraByte(terms.luma[y] + terms.cbToB[c]); });
        redOnBoundary[std::size_t(c)] = !red;
        blueOnBoundary[std::size_t(c)] = !blue;
        t->red[std::size_t(c)] = red.value_or(0);
        t->blue[std::size_t(c)] = blue.value_or(0);
    }
    for (int cr = 0; cr < 256; ++cr) {
        for (int cb = 0; cb < 256; ++cb) {
            // The rule adds the Cb term to luma first, then the Cr term.
            const auto green = solve(terms.cbToG[cb] + terms.crToG[cr], [&](int y) {
                return toBgraByte(terms.luma[y] + terms.cbToG[cb] + terms.crToG[cr]);
            });
            const bool boundary = !green || redOnBoundary[std::size_t(cr)] || blueOnBoundary[std::size_t(cb)];
            t->green[std::size_t(cr << 8 | cb)] = boundary ? 1 : *green;
            t->boundaryPairs += boundary;
        }
    }
    return t;
}

} // namespace

const Sdr8BitBgraTables* sdr8BitBgraTables(const media::ColorDescription& color)
{
    return &media::colourKeyedTables<Sdr8BitBgraTables>(color, build);
}

} // namespace api
