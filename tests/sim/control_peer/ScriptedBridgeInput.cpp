#include "sim/control_peer/ScriptedBridgeInput.h"

#include <algorithm>
#include <cstring>

namespace tavrin::sim {

void ScriptedBridgeInput::feed(std::string_view bytes)
{
    std::lock_guard lock(mutex_);
    pending_.append(bytes);
    changed_.notify_all();
}

void ScriptedBridgeInput::finish()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void ScriptedBridgeInput::fail(int error)
{
    std::lock_guard lock(mutex_);
    failure_ = error;
    changed_.notify_all();
}

long ScriptedBridgeInput::read(void* buffer, std::size_t size)
{
    std::unique_lock lock(mutex_);
    ++reads_;
    readerBlocked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !pending_.empty() || finished_ || failure_ != 0; });
    readerBlocked_ = false;
    if (!pending_.empty()) {
        const std::size_t count = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), count);
        pending_.erase(0, count);
        return static_cast<long>(count);
    }
    if (failure_ != 0)
        return -failure_;
    return 0;
}

bool ScriptedBridgeInput::waitForBlockedReader(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return readerBlocked_ && pending_.empty(); });
}

std::size_t ScriptedBridgeInput::readsMade() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

} // namespace tavrin::sim
