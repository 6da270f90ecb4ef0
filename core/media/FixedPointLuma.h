#pragma once
// Fixed-point form of a colour rule that, for 8-bit samples, is a clamped sum of a luma term and
// a chroma term: byte = clamp((luma(Y) + term) >> fractionBits, 0, 255), where luma(Y) =
// step × Y' + half a unit (Y' is Y at full range, max(Y − 16, 0) otherwise). The chroma term is
// found by checking every luma value against the rule's own bytes, so the bytes are the rule's
// to the last bit; luma steps fall on a lattice far finer than any rounding boundary needs, so
// a term exists except where the rule's value sits exactly on a boundary.
#include "media/ColorConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace media {

struct FixedPointLuma {
    static constexpr int fractionBits = 21;
    static constexpr int64_t unit = int64_t(1) << fractionBits;
    static constexpr int32_t half = int32_t(unit / 2);

    uint8_t floor = 0; // 16 when samples below it count as 16, else 0
    int32_t step = 0;
    std::array<int32_t, 256> values{};

    explicit FixedPointLuma(const YcbcrCoefficients& k)
        : floor(k.lumaOffset > 0 ? 16 : 0), step(int32_t(std::llround(k.lumaScale * double(unit))))
    {
        for (int y = 0; y < 256; ++y)
            values[size_t(y)] = step * std::max(y - floor, 0) + half;
    }
};

inline uint32_t fixedPointByte(int32_t sum)
{
    return uint32_t(std::clamp(sum >> FixedPointLuma::fractionBits, 0, 255));
}

// The term nearest to `ideal` (the rule's own term, in units of one output byte) for which every
// luma sample from `first` to `last` gives `ruleByte(y)`; with `even`, only even terms count.
// None when no term does.
template <typename RuleByte>
std::optional<int32_t> solveFixedPointTerm(const FixedPointLuma& luma, double ideal, RuleByte ruleByte, bool even,
                                           int first = 0, int last = 255)
{
    int64_t low = std::numeric_limits<int32_t>::min() / 2;
    int64_t high = std::numeric_limits<int32_t>::max() / 2;
    for (int y = first; y <= last; ++y) {
        const int64_t base = luma.values[size_t(y)];
        const int64_t byte = ruleByte(y);
        if (byte > 0)
            low = std::max(low, byte * FixedPointLuma::unit - base);
        if (byte < 255)
            high = std::min(high, (byte + 1) * FixedPointLuma::unit - 1 - base);
    }
    if (even) {
        low += low & 1;
        high -= high & 1;
    }
    if (low > high)
        return std::nullopt;
    const int64_t nearest = std::clamp<int64_t>(std::llround(ideal * double(FixedPointLuma::unit)), low, high);
    return int32_t(even ? nearest - (nearest & 1) : nearest);
}

} // namespace media
