#include "input/FiveSlotStateMachine.h"

#include <algorithm>

namespace bridge {

FiveSlotStateMachine::FiveSlotStateMachine()
{
    for (int slot = 0; slot < MAX_SLOTS; ++slot)
        free_.insert(slot);
}

std::optional<int> FiveSlotStateMachine::assign(PointerId pointer)
{
    if (const auto held = slots_.find(pointer); held != slots_.end())
        return held->second;
    if (free_.empty())
        return std::nullopt;
    const int slot = *free_.begin();
    free_.erase(free_.begin());
    slots_.emplace(pointer, slot);
    positions_[pointer] = {0, 0};
    return slot;
}

std::optional<int> FiveSlotStateMachine::release(PointerId pointer)
{
    const auto held = slots_.find(pointer);
    if (held == slots_.end())
        return std::nullopt;
    const int slot = held->second;
    slots_.erase(held);
    positions_.erase(pointer);
    free_.insert(slot);
    return slot;
}

std::optional<int> FiveSlotStateMachine::slot_for(PointerId pointer) const
{
    if (const auto held = slots_.find(pointer); held != slots_.end())
        return held->second;
    return std::nullopt;
}

void FiveSlotStateMachine::update_position(PointerId pointer, std::int64_t x, std::int64_t y)
{
    if (slots_.contains(pointer))
        positions_[pointer] = {x, y};
}

std::vector<TouchContact> FiveSlotStateMachine::contacts(const std::set<PointerId>& released) const
{
    std::vector<TouchContact> result;
    for (const auto& [pointer, slot] : slots_) {
        const auto& [x, y] = positions_.at(pointer);
        result.push_back({slot, released.contains(pointer) ? ContactState::Release : ContactState::Contact, x, y});
    }
    std::sort(result.begin(), result.end(),
              [](const TouchContact& a, const TouchContact& b) { return a.slot < b.slot; });
    return result;
}

std::vector<FiveSlotStateMachine::PointerId> FiveSlotStateMachine::clear()
{
    std::vector<PointerId> held;
    for (const auto& entry : slots_)
        held.push_back(entry.first);
    for (const PointerId pointer : held)
        release(pointer);
    return held;
}

std::set<FiveSlotStateMachine::PointerId> FiveSlotStateMachine::heldPointers() const
{
    std::set<PointerId> held;
    for (const auto& entry : slots_)
        held.insert(entry.first);
    return held;
}

} // namespace bridge
