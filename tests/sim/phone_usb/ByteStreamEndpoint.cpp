#include "sim/phone_usb/ByteStreamEndpoint.h"

#include <algorithm>

namespace tavrin::sim {

void ByteStreamEndpoint::pushDeviceBytes(std::span<const std::uint8_t> bytes)
{
    push(bytes, false);
}

void ByteStreamEndpoint::pushDeviceTransfer(std::span<const std::uint8_t> bytes)
{
    push(bytes, true);
}

void ByteStreamEndpoint::push(std::span<const std::uint8_t> bytes, bool wholeTransfer)
{
    std::function<void()> ready;
    {
        std::lock_guard lock(mutex_);
        toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
        if (wholeTransfer)
            transferEnds_.push_back(toHost_.size());
        ready = ready_;
    }
    if (ready)
        ready();
}

std::vector<std::uint8_t> ByteStreamEndpoint::takeHostBytes(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    hostBytesArrived_.wait_for(lock, timeout, [&] { return fromHost_.size() >= count; });
    const auto taken = std::min(count, fromHost_.size());
    std::vector<std::uint8_t> bytes(fromHost_.begin(), fromHost_.begin() + static_cast<std::ptrdiff_t>(taken));
    fromHost_.erase(fromHost_.begin(), fromHost_.begin() + static_cast<std::ptrdiff_t>(taken));
    return bytes;
}

std::size_t ByteStreamEndpoint::hostBytesReceived() const
{
    std::lock_guard lock(mutex_);
    return fromHost_.size();
}

void ByteStreamEndpoint::setWriteAcceptLimit(std::size_t limit)
{
    std::lock_guard lock(mutex_);
    writeAcceptLimit_ = limit;
}

void ByteStreamEndpoint::setReadChunkLimit(std::size_t limit)
{
    std::lock_guard lock(mutex_);
    readChunkLimit_ = limit;
}

void ByteStreamEndpoint::setEndlessDeviceBytes(bool endless)
{
    std::function<void()> ready;
    {
        std::lock_guard lock(mutex_);
        endless_ = endless;
        ready = ready_;
    }
    if (ready)
        ready();
}

std::size_t ByteStreamEndpoint::hostWrote(std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    const auto accepted = writeAcceptLimit_ == 0 ? bytes.size() : std::min(bytes.size(), writeAcceptLimit_);
    fromHost_.insert(fromHost_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(accepted));
    hostBytesArrived_.notify_all();
    return accepted;
}

DeviceBytes ByteStreamEndpoint::nextDeviceBytes(std::span<std::uint8_t> out)
{
    std::lock_guard lock(mutex_);
    std::size_t limit = readChunkLimit_ == 0 ? out.size() : std::min(out.size(), readChunkLimit_);
    if (endless_) {
        std::fill_n(out.begin(), limit, std::uint8_t{0x5A});
        return {limit, false};
    }
    if (!transferEnds_.empty())
        limit = std::min(limit, transferEnds_.front());
    const auto count = std::min(limit, toHost_.size());
    std::copy_n(toHost_.begin(), count, out.begin());
    toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t& end : transferEnds_)
        end -= count;
    const bool endsTransfer = !transferEnds_.empty() && transferEnds_.front() == 0;
    if (endsTransfer)
        transferEnds_.pop_front();
    return {count, endsTransfer};
}

void ByteStreamEndpoint::setDeviceBytesReady(std::function<void()> ready)
{
    std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
}

} // namespace tavrin::sim
