#include "PayloadPool.h"

#include <algorithm>

namespace wireless_host {

PayloadBuffer PayloadPool::take(std::size_t size)
{
    if (size >= kSmallestKept) {
        std::lock_guard lock(mutex_);
        // The smallest spare that fits, so large buffers stay for large frames.
        auto best = spare_.end();
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            if (it->capacity() >= size && (best == spare_.end() || it->capacity() < best->capacity()))
                best = it;
        }
        if (best != spare_.end()) {
            PayloadBuffer buffer = std::move(*best);
            spare_.erase(best);
            return buffer;
        }
    }
    return PayloadBuffer::allocate(size);
}

void PayloadPool::give(PayloadBuffer buffer)
{
    if (!buffer || buffer.capacity() < kSmallestKept)
        return;
    std::lock_guard lock(mutex_);
    if (spare_.size() < kMaxKept) {
        spare_.push_back(std::move(buffer));
        return;
    }
    auto smallest = std::min_element(spare_.begin(), spare_.end(),
                                     [](const PayloadBuffer& a, const PayloadBuffer& b) { return a.capacity() < b.capacity(); });
    if (smallest->capacity() < buffer.capacity())
        *smallest = std::move(buffer); // the freed one is released here, outside every other lock
}

} // namespace wireless_host
