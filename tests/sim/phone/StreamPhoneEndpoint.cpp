#include "sim/phone/StreamPhoneEndpoint.h"

#include <algorithm>

namespace tavrin::sim {

void StreamPhoneEndpoint::announceLocked(std::unique_lock<std::mutex>& lock)
{
    const bool pending = phone_.hasOutgoing();
    std::function<void()> ready = ready_;
    lock.unlock();
    if (pending && ready)
        ready();
}

std::size_t StreamPhoneEndpoint::hostWrote(std::span<const std::uint8_t> bytes)
{
    std::unique_lock lock(mutex_);
    phone_.receiveFromHost(bytes);
    announceLocked(lock);
    return bytes.size();
}

std::size_t StreamPhoneEndpoint::nextDeviceBytes(std::span<std::uint8_t> out)
{
    std::lock_guard lock(mutex_);
    const std::vector<std::uint8_t> bytes = phone_.takeOutgoing(out.size());
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return bytes.size();
}

void StreamPhoneEndpoint::setDeviceBytesReady(std::function<void()> ready)
{
    std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
}

void StreamPhoneEndpoint::pipesOpened()
{
    std::unique_lock lock(mutex_);
    phone_.start();
    announceLocked(lock);
}

void StreamPhoneEndpoint::withPhone(const std::function<void(const ::sim::SimulatedStreamPhone&)>& inspect) const
{
    std::lock_guard lock(mutex_);
    inspect(phone_);
}

} // namespace tavrin::sim
