#pragma once
// Maps the GUI's pointer ids to the digitizer's five contact slots. A pointer keeps its slot
// while held; a new pointer takes the lowest free slot, so slots are reused in a fixed order
// and the phone sees stable contact identities.
#include "input/TouchscreenReport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace bridge {

class FiveSlotStateMachine {
public:
    using PointerId = std::uint64_t;

    FiveSlotStateMachine();

    // The pointer's slot, taking the lowest free one (position 0, 0) for a new pointer; none
    // when all five are taken.
    std::optional<int> assign(PointerId pointer);
    // Frees the pointer's slot and forgets its position; none when it held no slot.
    std::optional<int> release(PointerId pointer);
    std::optional<int> slot_for(PointerId pointer) const;
    // Ignored for a pointer without a slot.
    void update_position(PointerId pointer, std::int64_t x, std::int64_t y);
    // One contact per held pointer, sorted by slot; the pointers in `released` as releases.
    std::vector<TouchContact> contacts(const std::set<PointerId>& released = {}) const;
    // Releases every pointer; returns those that were held.
    std::vector<PointerId> clear();

    std::set<PointerId> heldPointers() const;

private:
    std::map<PointerId, int> slots_;
    std::set<int> free_;
    std::map<PointerId, std::pair<std::int64_t, std::int64_t>> positions_;
};

} // namespace bridge
