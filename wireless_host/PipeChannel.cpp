/*
 * Moves framed messages from many producer threads to one pipe through a queue, with mutex_
 * guarding the queue, its totals, the sequence number and closing_. enqueue copies the payload
 * into a pooled buffer, makes room by evicting, numbers the message and wakes writerLoop, which
 * takes the front message and writes it with the mutex free. Buffers of finished, evicted or
 * refused messages are gathered in a local list and go back to the pool after unlocking. Once stop
 * or a failed write has set closing_, enqueue refuses everything.
 */
#include "PipeChannel.h"

#include "platform/win32_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace wireless_host {
namespace {

bool isType(const HubMessageHeader& header, HubMessageType type)
{
    return header.type == static_cast<std::uint16_t>(type);
}

// Two headers without a device id compare equal, so frames sent without one count as coming from a
// single sender.
bool sameDevice(const HubMessageHeader& a, const HubMessageHeader& b)
{
    return hub::readText(a.deviceId) == hub::readText(b.deviceId);
}

// The framing's view of the pipe that also keeps the Win32 error of a failed write.
class ErrorKeepingWriter final : public hub::ByteChannel {
public:
    explicit ErrorKeepingWriter(platform::pipe::PipeConnection& pipe) : pipe_(pipe) {}
    long readSome(void*, std::size_t) override { return -1; }
    long writeSome(const void* data, std::size_t size) override
    {
        // errno is read straight after the pipe write, before another call can overwrite it.
        const long written = pipe_.write(data, size);
        if (written == 0)
            error_ = hub::kErrorBrokenPipe;
        else if (written < 0)
            error_ = platform::win32ErrorFromErrno(errno);
        return written;
    }
    // Falls back to a broken pipe when no write recorded an error, so a failed message still
    // reports a non-zero code.
    int error() const { return error_ != 0 ? error_ : hub::kErrorBrokenPipe; }

private:
    platform::pipe::PipeConnection& pipe_;
    int error_ = 0;
};

} // namespace

PipeChannel::PipeChannel(platform::pipe::PipeConnection& pipe) : pipe_(pipe)
{
    // Started in the body, when the queue, mutex and counters are already built, because
    // writerLoop uses them at once.
    writer_ = std::thread([this] { writerLoop(); });
}

PipeChannel::~PipeChannel()
{
    // A std::thread that is still joinable when destroyed terminates the process, so the join in
    // stop has to happen first.
    stop();
}

bool PipeChannel::enqueue(HubMessageHeader header, std::span<const std::uint8_t> payload)
{
    // Exactly 67108864 bytes still pass. The counters are atomic because this refusal and the
    // allocation failure below count without the lock.
    if (payload.size() > kMaxPayloadBytes) {
        ++counters_.rejectedPayload;
        return false;
    }
    // The limit above keeps the length well inside 32 bits, so the cast loses nothing.
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    // Must equal Message::size(), because forget later subtracts that value from queuedBytes_.
    const std::uint64_t size = hub::kHeaderSize + payload.size();

    // Copied before the lock is taken, so producers never wait on each other's copies.
    Message message;
    message.header = header;
    if (!payload.empty()) {
        message.payload = pool_.take(payload.size());
        if (!message.payload) {
            ++counters_.allocationFailures;
            return false;
        }
        std::memcpy(message.payload.data(), payload.data(), payload.size());
    }

    std::vector<PayloadBuffer> released;
    std::unique_lock lock(mutex_);
    // A lambda lets each refusal return early and still reach the shared unlock and recycle below.
    const bool accepted = [&] {
        // Tested under the lock, so no message can slip in after the writer has found the queue
        // empty and left.
        if (closing_) {
            ++counters_.rejectedClosing;
            return false;
        }
        // Done before the room check, so the space of a replaced frame already counts as free.
        if (isType(header, HubMessageType::VideoFrame)) {
            for (auto it = queue_.begin(); it != queue_.end();) {
                if (isType(it->header, HubMessageType::VideoFrame) && sameDevice(it->header, header)) {
                    release(*it, released);
                    ++counters_.replacedVideo;
                    it = queue_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The message being written still counts in both totals. With 70000000 bytes held and
        // 6000000 arriving, the sum 76000000 exceeds 75497472; evicting 600000 bytes of audio
        // brings it to 75400000 and the loop ends. Each round evicts one message, the oldest of
        // its type.
        while (queuedCount_ >= kMaxQueuedMessages || queuedBytes_ + size > kMaxQueuedBytes) {
            auto victim = std::find_if(queue_.begin(), queue_.end(),
                                       [](const Message& m) { return isType(m.header, HubMessageType::AudioFrame); });
            std::atomic<std::uint64_t>* dropped = &counters_.droppedAudio;
            if (victim == queue_.end()) {
                victim = std::find_if(queue_.begin(), queue_.end(),
                                      [](const Message& m) { return isType(m.header, HubMessageType::VideoFrame); });
                dropped = &counters_.droppedVideo;
            }
            if (victim == queue_.end()) {
                victim = std::find_if(queue_.begin(), queue_.end(),
                                      [](const Message& m) { return isType(m.header, HubMessageType::HostLog); });
                dropped = &counters_.droppedLog;
            }
            // Nothing left may be evicted. This is also reached with an empty queue when the
            // message being written takes up the room.
            if (victim == queue_.end()) {
                ++counters_.rejectedCapacity;
                return false;
            }
            ++*dropped;
            release(*victim, released);
            queue_.erase(victim);
        }
        try {
            // sequence_ itself advances only after push_back succeeds, so accepted messages are
            // numbered 1, 2, 3 without gaps even when an allocation fails in between.
            message.header.sequence = sequence_ + 1;
            queue_.push_back(std::move(message));
        } catch (const std::bad_alloc&) {
            ++counters_.allocationFailures;
            return false;
        }
        ++sequence_;
        queuedBytes_ += size;
        ++queuedCount_;
        return true;
    }();
    lock.unlock();
    if (accepted) {
        wake_.notify_one();
        // Counted after unlocking, so the writer may already have counted this message as written.
        ++counters_.enqueued;
    } else {
        released.push_back(std::move(message.payload));
    }
    recycle(released);
    return accepted;
}

// Needs mutex_ held. It leaves the entry itself in place, so callers erase it from queue_
// afterwards where it is still there.
void PipeChannel::release(Message& message, std::vector<PayloadBuffer>& released)
{
    forget(message);
    if (message.payload)
        released.push_back(std::move(message.payload));
}

void PipeChannel::recycle(std::vector<PayloadBuffer>& released)
{
    for (PayloadBuffer& buffer : released)
        pool_.give(std::move(buffer));
    released.clear();
}

bool PipeChannel::sendClientMessage(HubMessageHeader header, const char* remoteName, const char* deviceId,
                                    std::span<const std::uint8_t> payload)
{
    // strnlen stops at the field size, so a source without a terminator is not read beyond it. A
    // null pointer leaves the caller's header field as it was.
    if (deviceId != nullptr)
        hub::setText(header.deviceId, std::string_view(deviceId, ::strnlen(deviceId, sizeof header.deviceId)));
    if (remoteName != nullptr)
        hub::setText(header.remoteName, std::string_view(remoteName, ::strnlen(remoteName, sizeof header.remoteName)));
    return enqueue(header, payload);
}

bool PipeChannel::sendDeviceMetadata(std::string_view deviceId, std::string_view model, std::string_view osVersion)
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::DeviceMetadata);
    hub::setText(header.deviceId, deviceId);
    hub::setText(header.model, model);
    hub::setText(header.osVersion, osVersion);
    return enqueue(header);
}

bool PipeChannel::sendText(HubMessageType type, std::string_view text)
{
    return enqueue(hub::makeHeader(type),
                   std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A null pointer may not reach the string_view constructor, which would measure its length.
bool PipeChannel::sendLogLine(HubMessageType type, const char* text)
{
    return sendText(type, text == nullptr ? std::string_view() : std::string_view(text));
}

void PipeChannel::stop()
{
    std::call_once(stopped_, [this] {
        {
            // Setting the flag under the lock prevents a lost wakeup: the writer cannot test its
            // condition, miss the change and then sleep through the notification.
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        if (writer_.joinable())
            writer_.join();
    });
}

void PipeChannel::forget(const Message& message)
{
    queuedBytes_ -= message.size();
    --queuedCount_;
}

// Needs mutex_ held. enqueue can replace only frames still in queue_; this covers the one already
// taken out. If frame 7 is in hand and frame 9 of the same device waits, the result is true.
bool PipeChannel::hasNewerVideoOf(const Message& message) const
{
    return std::any_of(queue_.begin(), queue_.end(), [&](const Message& queued) {
        return isType(queued.header, HubMessageType::VideoFrame) && sameDevice(queued.header, message.header)
            && queued.header.sequence > message.header.sequence;
    });
}

bool PipeChannel::write(const Message& message, int& error)
{
    ErrorKeepingWriter writer(pipe_);
    const std::span<const std::uint8_t> payload(message.payload.data(), message.header.payloadLength);
    if (hub::writeMessage(writer, message.header, payload))
        return true;
    error = writer.error();
    return false;
}

void PipeChannel::writerLoop()
{
    std::vector<PayloadBuffer> released;
    for (;;) {
        // The previous round's lock ended with its scope, also after a continue, so buffers return
        // to the pool without blocking producers.
        recycle(released);
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty())
            return; // closing, and everything is written
        // Taken out but still counted: a producer sees the queue as full while it is written.
        Message message = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (isType(message.header, HubMessageType::VideoFrame)) {
            // A newer frame of the same sender that came in meanwhile makes this one stale.
            lock.lock();
            if (hasNewerVideoOf(message)) {
                release(message, released);
                ++counters_.droppedVideo;
                continue;
            }
            lock.unlock();
        }

        int error = 0;
        // Written without the lock, so a slow pipe does not stop producers from queueing.
        const bool written = write(message, error);

        lock.lock();
        // Moves the payload away but leaves the header, so message.size() below still gives the
        // full size.
        release(message, released);
        if (written) {
            ++counters_.written;
            counters_.writtenBytes += message.size();
            continue;
        }
        ++counters_.writeFailures;
        counters_.lastWriteError = static_cast<std::uint32_t>(error);
        // The failed message has already left the totals: if it fails with four others waiting,
        // this adds 4 and writeFailures adds 1.
        counters_.writeDroppedMessages += queuedCount_;
        closing_ = true;
        for (Message& left : queue_)
            released.push_back(std::move(left.payload));
        queue_.clear();
        queuedBytes_ = 0;
        queuedCount_ = 0;
        lock.unlock();
        recycle(released);
        return;
    }
}

std::string PipeChannel::ipcSummary() const
{
    // The lock makes the two queue totals agree with each other; the atomic counters are read one
    // by one and may be moments apart.
    std::lock_guard lock(mutex_);
    const PipeChannelCounters& c = counters_;
    return fmt::format("ipc_summary enqueued={} written={} queued={} queued_bytes={} written_bytes={} "
                       "replaced_video={} dropped_audio={} dropped_video={} dropped_log={} dropped_other={} "
                       "rejected_payload={} rejected_capacity={} rejected_closing={} allocation_failures={} "
                       "write_failures={} last_write_error={} write_dropped_messages={}",
                       c.enqueued.load(), c.written.load(), queuedCount_, queuedBytes_, c.writtenBytes.load(),
                       c.replacedVideo.load(), c.droppedAudio.load(), c.droppedVideo.load(), c.droppedLog.load(),
                       c.droppedOther.load(), c.rejectedPayload.load(), c.rejectedCapacity.load(),
                       c.rejectedClosing.load(), c.allocationFailures.load(), c.writeFailures.load(),
                       c.lastWriteError.load(), c.writeDroppedMessages.load());
}

} // namespace wireless_host
