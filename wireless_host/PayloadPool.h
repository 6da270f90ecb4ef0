#pragma once
// Payload buffers of the PipeChannel handed back and reused. A frame of several megabytes put
// into fresh memory costs a page fault per page, which makes one enqueue of a 2880x2880 frame
// take many milliseconds; a buffer that has held a frame before is copied into at memory speed.
#include "platform/large_buffer.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace wireless_host {

using PayloadBuffer = platform::LargeBuffer;

class PayloadPool {
public:
    // Smaller buffers come from the allocator at no cost worth saving.
    static constexpr std::size_t kSmallestKept = 256 * 1024;
    static constexpr std::size_t kMaxKept = 3;

    // A buffer of at least `size` bytes; empty when memory is not available.
    PayloadBuffer take(std::size_t size);
    // Keeps the buffer for a later take (or frees it when the pool holds enough).
    void give(PayloadBuffer buffer);

private:
    std::mutex mutex_;
    std::vector<PayloadBuffer> spare_;
};

} // namespace wireless_host
