#include "api/Sdr8BitBgraTables.h"

#include "media/ColorConversion.h"
#include "media/Sdr8BitTerms.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace api {
namespace {

constexpr std::int64_t unit = std::int64_t(1) << Sdr8BitBgraTables::fractionBits;

// The term for one table entry: the even value nearest to the ideal one (the rule's own term in
// fixed point) among those where every luma value rounds to the rule's byte; none when no such
// value exists. `ruleByte(y)` gives the rule's byte for luma sample y.
template <typename RuleByte>
std::optional<std::int32_t> solveTerm(const Sdr8BitBgraTables& t, double ideal, RuleByte ruleByte)
{
    std::int64_t low = std::numeric_limits<std::int32_t>::min() / 2;
    std::int64_t high = std::numeric_limits<std::int32_t>::max() / 2;
    for (int y = 0; y < 256; ++y) {
        const std::int64_t luma = t.luma[std::size_t(y)];
        const std::int64_t byte = ruleByte(y);
        if (byte > 0)
            low = std::max(low, byte * unit - luma);
        if (byte < 255)
            high = std::min(high, (byte + 1) * unit - 1 - luma);
    }
    low += low & 1;
    high -= high & 1;
    if (low > high)
        return std::nullopt;
    const std::int64_t nearest = std::clamp<std::int64_t>(std::llround(ideal * 255.0 * double(unit)), low, high);
    return std::int32_t(nearest - (nearest & 1));
}

std::unique_ptr<Sdr8BitBgraTables> build(const media::ColorDescription& color)
{
    const auto k = media::ycbcrCoefficients(media::PixelFormat::Nv12, color.range, color.matrix);
    auto t = std::make_unique<Sdr8BitBgraTables>(k);
    const media::Sdr8BitTerms& terms = t->terms;
    t->lumaFloor = k.lumaOffset > 0 ? 16 : 0;
    t->lumaStep = std::int32_t(std::llround(k.lumaScale * double(unit)));
    for (int y = 0; y < 256; ++y)
        t->luma[std::size_t(y)] = t->lumaStep * std::max(y - t->lumaFloor, 0) + Sdr8BitBgraTables::half;

    // A red or blue term that cannot follow the rule puts every pair with that sample on the
    // boundary list; the stored term then only has to be harmless.
    std::array<bool, 256> redOnBoundary{}, blueOnBoundary{};
    for (int c = 0; c < 256; ++c) {
        const auto red = solveTerm(*t, terms.crToR[c], [&](int y) { return toBgraByte(terms.luma[y] + terms.crToR[c]); });
        const auto blue = solveTerm(*t, terms.cbToB[c], [&](int y) { return toBgraByte(terms.luma[y] + terms.cbToB[c]); });
        redOnBoundary[std::size_t(c)] = !red;
        blueOnBoundary[std::size_t(c)] = !blue;
        t->red[std::size_t(c)] = red.value_or(0);
        t->blue[std::size_t(c)] = blue.value_or(0);
    }
    for (int cr = 0; cr < 256; ++cr) {
        for (int cb = 0; cb < 256; ++cb) {
            // The rule adds the Cb term to luma first, then the Cr term.
            const auto green = solveTerm(*t, terms.cbToG[cb] + terms.crToG[cr], [&](int y) {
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
    // Only the range and the matrix change the coefficients; values beyond each list share one
    // slot of their own (the coefficient rule reads them as limited range and BT.709).
    constexpr std::size_t ranges = 4, matrices = 5;
    struct Slot {
        std::atomic<bool> ready{false};
        std::unique_ptr<Sdr8BitBgraTables> tables;
    };
    static std::array<Slot, ranges * matrices> slots;
    static std::mutex building;
    const std::size_t index = std::min<std::size_t>(std::size_t(color.range), ranges - 1) * matrices
                            + std::min<std::size_t>(std::size_t(color.matrix), matrices - 1);
    Slot& slot = slots[index];
    if (slot.ready.load(std::memory_order_acquire))
        return slot.tables.get();
    std::lock_guard lock(building);
    if (!slot.ready.load(std::memory_order_relaxed)) {
        media::ColorDescription key;
        key.range = color.range;
        key.matrix = color.matrix;
        slot.tables = build(key);
        slot.ready.store(true, std::memory_order_release);
    }
    return slot.tables.get();
}

} // namespace api
