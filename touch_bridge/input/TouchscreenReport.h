#pragma once
// The main touchscreen's 58-byte multi-touch report: up to five contact records, each naming
// its slot, whether the finger touches or has lifted, and its position in report units, with
// an identity table and a 48-bit time stamp. The phone takes a held contact that a report leaves
// out as lifted, so every report names all contacts the bridge holds.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bridge {

inline constexpr std::size_t TouchscreenReportSize = 58;
inline constexpr int MAX_SLOTS = 5;
inline constexpr std::uint64_t ReportStampMask = (std::uint64_t{1} << 48) - 1;

using TouchscreenReport = std::array<std::uint8_t, TouchscreenReportSize>;

enum class ContactState { Release, Contact };

struct TouchContact {
    int slot = 0;
    ContactState state = ContactState::Contact;
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const TouchContact&) const = default;
};

// Fails with BridgeFailure "ValueError" for an empty list, more than five contacts, or a slot
// that repeats or lies outside 0..4. Without a stamp the bridge's monotonic clock is used.
TouchscreenReport build_touchscreen_frame(const std::vector<TouchContact>& contacts,
                                          std::optional<std::uint64_t> stamp = std::nullopt);
TouchscreenReport build_touchscreen_report(int slot, ContactState state, std::int64_t x, std::int64_t y,
                                           std::optional<std::uint64_t> stamp = std::nullopt);

// The monotonic clock in nanoseconds, cut to the report's 48 bits.
std::uint64_t reportStamp(std::chrono::steady_clock::time_point now);

// A normalized coordinate (0..1) in report units 0..65535: rounded to the nearest integer,
// halves to the even neighbour (0.5 gives 32768).
std::int64_t reportUnits(double normalized);

} // namespace bridge
