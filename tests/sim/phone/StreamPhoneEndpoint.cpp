#include "sim/phone/StreamPhoneEndpoint.h"

#include <algorithm>
#include <cstring>

namespace tavrin::sim {
namespace {

std::uint32_t littleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// An asynchronous "feed" packet: one video frame. Codes travel with their characters reversed.
bool isVideoFrame(const std::vector<std::uint8_t>& packet)
{
    return packet.size() >= 20 && std::memcmp(packet.data() + 4, "nysa", 4) == 0
        && std::memcmp(packet.data() + 16, "deef", 4) == 0;
}

} // namespace

StreamPhoneEndpoint::StreamPhoneEndpoint(::sim::StreamPhoneOptions options, double framesPerSecond)
    : options_(options), phone_(std::make_unique<::sim::SimulatedStreamPhone>(std::move(options))),
      frameInterval_(framesPerSecond > 0 ? std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / framesPerSecond))
                                          : std::chrono::nanoseconds(0))
{
    pacer_ = std::jthread([this](std::stop_token stop) { pace(stop); });
}

StreamPhoneEndpoint::~StreamPhoneEndpoint()
{
    pacer_.request_stop();
    pacer_.join();
}

void StreamPhoneEndpoint::pipesOpened()
{
    {
        std::lock_guard lock(mutex_);
        if (started_ && !closedSinceStart_)
            return;
        if (started_) {
            // The capture interface was let go (stopped, re-enumerated): the phone's stream ended
            // with it, and the next claim meets a phone that greets afresh.
            pending_.clear();
            carry_.clear();
            ready_.clear();
            readyOffset_ = 0;
            muted_ = false;
            phone_ = std::make_unique<::sim::SimulatedStreamPhone>(options_);
        }
        started_ = true;
        closedSinceStart_ = false;
        phone_->start();
        collectPhoneOutput();
        releaseDuePackets();
    }
    signalReady();
}

void StreamPhoneEndpoint::pipesClosed()
{
    std::lock_guard lock(mutex_);
    closedSinceStart_ = started_;
}

std::size_t StreamPhoneEndpoint::hostWrote(std::span<const std::uint8_t> bytes)
{
    {
        std::lock_guard lock(mutex_);
        if (restartOnPing_ && bytes.size() >= 8 && std::memcmp(bytes.data() + 4, "gnip", 4) == 0) {
            restartOnPing_ = false;
            pending_.clear();
            carry_.clear();
            muted_ = false;
            phone_ = std::make_unique<::sim::SimulatedStreamPhone>(options_);
            phone_->start();
        } else {
            phone_->receiveFromHost(bytes);
        }
        collectPhoneOutput();
        releaseDuePackets();
    }
    signalReady();
    return bytes.size();
}

DeviceBytes StreamPhoneEndpoint::nextDeviceBytes(std::span<std::uint8_t> out)
{
    std::lock_guard lock(mutex_);
    if (ready_.empty())
        return {};
    const std::vector<std::uint8_t>& packet = ready_.front();
    const std::size_t count = std::min(out.size(), packet.size() - readyOffset_);
    std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(readyOffset_), count, out.begin());
    readyOffset_ += count;
    if (readyOffset_ < packet.size())
        return {count, false};
    ready_.pop_front();
    readyOffset_ = 0;
    return {count, true};
}

void StreamPhoneEndpoint::setDeviceBytesReady(std::function<void()> ready)
{
    std::lock_guard lock(mutex_);
    deviceBytesReady_ = std::move(ready);
}

void StreamPhoneEndpoint::withPhone(const std::function<void(::sim::SimulatedStreamPhone&)>& inspect)
{
    std::lock_guard lock(mutex_);
    inspect(*phone_);
}

void StreamPhoneEndpoint::setMuted(bool muted)
{
    {
        std::lock_guard lock(mutex_);
        muted_ = muted;
        if (muted)
            pending_.clear();
    }
    signalReady();
}

void StreamPhoneEndpoint::restartOnHostPing(std::optional<::sim::StreamPhoneOptions> options)
{
    std::lock_guard lock(mutex_);
    restartOnPing_ = true;
    if (options)
        options_ = *options;
}

void StreamPhoneEndpoint::collectPhoneOutput()
{
    const std::vector<std::uint8_t> bytes = phone_->takeOutgoing();
    if (muted_)
        return;
    carry_.insert(carry_.end(), bytes.begin(), bytes.end());
    std::size_t offset = 0;
    while (carry_.size() - offset >= 4) {
        const std::uint32_t length = littleEndian32(carry_.data() + offset);
        // A broken length word goes out as it is: the host must meet it too.
        if (length < 8 || carry_.size() - offset < length) {
            if (length < 8) {
                pending_.emplace_back(carry_.begin() + static_cast<std::ptrdiff_t>(offset), carry_.end());
                offset = carry_.size();
            }
            break;
        }
        pending_.emplace_back(carry_.begin() + static_cast<std::ptrdiff_t>(offset),
                              carry_.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool StreamPhoneEndpoint::releaseDuePackets()
{
    bool released = false;
    const auto now = std::chrono::steady_clock::now();
    while (!pending_.empty()) {
        if (isVideoFrame(pending_.front())) {
            if (now < nextVideoRelease_)
                break;
            nextVideoRelease_ = std::max(nextVideoRelease_ + frameInterval_, now - frameInterval_);
        }
        ready_.push_back(std::move(pending_.front()));
        pending_.pop_front();
        released = true;
    }
    return released;
}

void StreamPhoneEndpoint::pace(std::stop_token stop)
{
    constexpr auto Tick = std::chrono::milliseconds(1);
    auto woke = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(Tick);
        const auto now = std::chrono::steady_clock::now();
        // Woken g slots late, the pace still releases the frame due and lets one more catch up.
        if (frameInterval_.count() > 0 && now - woke >= 2 * frameInterval_)
            slotsMissedWhileLate_ += static_cast<std::size_t>((now - woke) / frameInterval_) - 1;
        woke = now;
        bool released = false;
        {
            std::lock_guard lock(mutex_);
            released = releaseDuePackets();
        }
        if (released)
            signalReady();
    }
}

void StreamPhoneEndpoint::signalReady()
{
    std::function<void()> ready;
    {
        std::lock_guard lock(mutex_);
        ready = deviceBytesReady_;
    }
    if (ready)
        ready();
}

} // namespace tavrin::sim
