#pragma once
// CoreMedia's time record: a rational time value/timescale with validity flags.
#include <cstdint>
#include <optional>
#include <span>

namespace media {

struct CMTime {
    static constexpr std::uint32_t kValid = 1;
    static constexpr std::uint32_t kHasBeenRounded = 2;
    static constexpr std::uint32_t kPositiveInfinity = 4;
    static constexpr std::uint32_t kNegativeInfinity = 8;
    static constexpr std::uint32_t kIndefinite = 16;
    static constexpr std::size_t kWireSize = 24;

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    // value / timescale, 0 for a zero timescale; validity is not consulted.
    double seconds() const;
    // Valid and finite with a positive timescale (the rounded bit does not matter).
    bool isNumeric() const;
    // In 100-ns units, or none when not numeric or out of the 64-bit range.
    std::optional<std::int64_t> toHundredNanoseconds() const;

    bool operator==(const CMTime&) const = default;
};

// Throws std::runtime_error when fewer than 24 bytes are given.
CMTime parseCMTime(std::span<const std::uint8_t> bytes);

} // namespace media
