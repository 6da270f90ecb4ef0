/*
 * Decodes CoreMedia's little-endian time record and converts it to seconds or 100-ns units.
 * Parsing checks the length alone, so invalid flags or timescales survive until a conversion looks
 * at them.
 */
#include "media/CMTime.h"

#include "capture/LittleEndian.h"

#include <limits>
#include <stdexcept>

namespace media {

double CMTime::seconds() const
{
    if (timescale == 0) {
        return 0.0;
    }
    return static_cast<double>(value) / static_cast<double>(timescale);
}

bool CMTime::isNumeric() const
{
    constexpr std::uint32_t kRelevant = kValid | kPositiveInfinity | kNegativeInfinity | kIndefinite;
    // Flags 3 (valid, rounded) pass; flags 5 (valid, positive infinity) do not.
    return timescale > 0 && (flags & kRelevant) == kValid;
}

std::optional<std::int64_t> CMTime::toHundredNanoseconds() const
{
    if (!isNumeric()) {
        return std::nullopt;
    }
    constexpr std::int64_t kUnitsPerSecond = 10000000;
    constexpr std::int64_t kMaximumWholeSeconds = 922337203685;
    // Whole seconds and remainder are scaled apart because value times 10^7 could overflow.
    // 100000/90000 gives 1 second and remainder 10000, so 10000000 + 1111111 units.
    const std::int64_t wholeSeconds = value / timescale;
    if (wholeSeconds > kMaximumWholeSeconds || wholeSeconds < -kMaximumWholeSeconds) {
        return std::nullopt;
    }
    // The remainder is below the timescale (< 2^31), so its product with 10^7 cannot overflow.
    const std::int64_t fraction = (value % timescale) * kUnitsPerSecond / timescale;
    std::int64_t result = 0;
    // The limit above is the 64-bit maximum divided by 10^7, so the product fits, but in the last
    // allowed second the fraction can still push the sum over.
    if (__builtin_add_overflow(wholeSeconds * kUnitsPerSecond, fraction, &result)) {
        return std::nullopt;
    }
    return result;
}

CMTime parseCMTime(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < CMTime::kWireSize) {
        throw std::runtime_error("CMTime requires 24 bytes");
    }
    CMTime time;
    time.value = static_cast<std::int64_t>(capture::readU64Le(bytes, 0));
    time.timescale = static_cast<std::int32_t>(capture::readU32Le(bytes, 8));
    time.flags = capture::readU32Le(bytes, 12);
    time.epoch = static_cast<std::int64_t>(capture::readU64Le(bytes, 16));
    return time;
}

} // namespace media
