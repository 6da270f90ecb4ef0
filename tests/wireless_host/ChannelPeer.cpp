/*
 * Plays the hub's side of a connected pipe. A single thread waits until draining is asked for,
 * then reads message after message, keeping the headers and counting the payload bytes, until a
 * read fails. One mutex guards the flags and the headers, and one condition variable serves both
 * the wait to start and the wait for a number of messages.
 */
#include "ChannelPeer.h"

#include "wireless/HubPipeChannel.h"

#include <stdexcept>
#include <string>

namespace wireless_host_test {

ChannelPeer::ChannelPeer()
{
    if (const int error = platform::pipe::createPair(hostEnd_, hubEnd_); error != 0)
        throw std::runtime_error("could not make a connected pair: " + std::to_string(error));
    reader_ = std::thread([this] { read(); });
}

ChannelPeer::~ChannelPeer()
{
    // Closing must come before the join, or a reader still waiting for drain would never end.
    close();
    reader_.join();
}

void ChannelPeer::drain()
{
    {
        std::lock_guard lock(mutex_);
        draining_ = true;
    }
    changed_.notify_all();
}

void ChannelPeer::close()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // The notification can't reach a reader blocked inside a pipe read, so the read itself is
    // cancelled.
    hubEnd_.cancel();
}

void ChannelPeer::read()
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return draining_ || closing_; });
        if (closing_)
            return;
    }
    hub::PipeByteChannel channel(hubEnd_);
    std::vector<std::uint8_t> payload(hub::kMaxTransferChunk);
    for (;;) {
        HubMessageHeader header{};
        if (!hub::readHeader(channel, header))
            return;
        for (std::uint64_t left = header.payloadLength; left > 0;) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, payload.size()));
            if (!hub::readExact(channel, std::span<std::uint8_t>(payload.data(), chunk)))
                return;
            left -= chunk;
        }
        // Counted before the header is published, so once waitForMessages returns, the total
        // includes those messages.
        payloadBytes_ += header.payloadLength;
        {
            std::lock_guard lock(mutex_);
            headers_.push_back(header);
        }
        changed_.notify_all();
    }
}

bool ChannelPeer::waitForMessages(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return headers_.size() >= count; });
}

std::vector<HubMessageHeader> ChannelPeer::headers()
{
    std::lock_guard lock(mutex_);
    return headers_;
}

} // namespace wireless_host_test
