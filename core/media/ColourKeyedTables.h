#pragma once
// Conversion tables that depend only on a picture's range and matrix, built on first use and
// kept for the process's life: one set per colour, shared by every thread.
#include "media/ColorDescription.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace media {

// `build(color)` makes the tables for a colour description carrying only that range and matrix.
template <typename Tables, typename Build>
const Tables& colourKeyedTables(const ColorDescription& color, Build build)
{
    // Values beyond each list share one slot of their own (the coefficient rule reads them as
    // limited range and BT.709).
    constexpr size_t ranges = 4, matrices = 5;
    struct Slot {
        std::atomic<const Tables*> ready{nullptr};
        std::unique_ptr<const Tables> tables;
    };
    static std::array<Slot, ranges * matrices> slots;
    static std::mutex building;
    Slot& slot = slots[std::min<size_t>(size_t(color.range), ranges - 1) * matrices
                       + std::min<size_t>(size_t(color.matrix), matrices - 1)];
    if (const Tables* tables = slot.ready.load(std::memory_order_acquire))
        return *tables;
    std::lock_guard lock(building);
    if (const Tables* tables = slot.ready.load(std::memory_order_relaxed))
        return *tables;
    ColorDescription key;
    key.range = color.range;
    key.matrix = color.matrix;
    slot.tables = build(key);
    slot.ready.store(slot.tables.get(), std::memory_order_release);
    return *slot.tables;
}

} // namespace media
