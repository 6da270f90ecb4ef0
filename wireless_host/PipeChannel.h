#pragma once
// Every message the host sends to the core's receiver hub goes through one PipeChannel:
// producers on any thread copy a header and payload into a bounded queue, and one writer thread
// writes the queue to the pipe in order. A full queue gives up audio first, then video, then log
// lines; control and media messages are only ever refused. Only the newest video frame of each
// sender waits. The channel never reads the pipe and never closes it.
#include "HubProtocol.h"
#include "PayloadPool.h"

#include "platform/named_pipe.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wireless_host {

struct PipeChannelCounters {
    std::atomic<std::uint64_t> enqueued{0};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> writtenBytes{0};
    std::atomic<std::uint64_t> replacedVideo{0};
    std::atomic<std::uint64_t> droppedAudio{0};
    std::atomic<std::uint64_t> droppedVideo{0};
    std::atomic<std::uint64_t> droppedLog{0};
    std::atomic<std::uint64_t> droppedOther{0};
    std::atomic<std::uint64_t> rejectedPayload{0};
    std::atomic<std::uint64_t> rejectedCapacity{0};
    std::atomic<std::uint64_t> rejectedClosing{0};
    std::atomic<std::uint64_t> allocationFailures{0};
    std::atomic<std::uint64_t> writeFailures{0};
    std::atomic<std::uint32_t> lastWriteError{0};
    std::atomic<std::uint64_t> writeDroppedMessages{0};
};

class PipeChannel {
public:
    static constexpr std::uint64_t kMaxQueuedMessages = 96;
    static constexpr std::uint64_t kMaxQueuedBytes = 75497472;   // 72 MiB
    static constexpr std::uint64_t kMaxPayloadBytes = 67108864;  // 64 MiB

    // Starts the writer thread; throws std::system_error when it cannot be started.
    explicit PipeChannel(platform::pipe::PipeConnection& pipe);
    ~PipeChannel();
    PipeChannel(const PipeChannel&) = delete;
    PipeChannel& operator=(const PipeChannel&) = delete;

    // Copies the message into the queue (the caller's buffers are not kept); false when it was
    // refused. payloadLength and sequence are the channel's to set.
    bool enqueue(HubMessageHeader header, std::span<const std::uint8_t> payload = {});
    // deviceId and remoteName are copied into the header when given (cut to 63 and 127 bytes).
    bool sendClientMessage(HubMessageHeader header, const char* remoteName, const char* deviceId,
                           std::span<const std::uint8_t> payload = {});
    bool sendDeviceMetadata(std::string_view deviceId, std::string_view model, std::string_view osVersion);
    bool sendText(HubMessageType type, std::string_view text);
    // An absent text sends an empty payload.
    bool sendLogLine(HubMessageType type, const char* text);
    // One HostLog line formatted from "{}" placeholders; a formatting failure sends nothing.
    template <typename... Args>
    bool formatAndSend(fmt::format_string<Args...> format, Args&&... args)
    {
        std::string line;
        try {
            line = fmt::format(format, std::forward<Args>(args)...);
        } catch (...) {
            return false;
        }
        return sendText(HubMessageType::HostLog, line);
    }

    // Refuses new messages, writes out everything queued and ends the writer. Idempotent.
    void stop();

    std::string ipcSummary() const;
    const PipeChannelCounters& counters() const { return counters_; }

private:
    struct Message {
        HubMessageHeader header{};
        PayloadBuffer payload;
        std::uint64_t size() const { return hub::kHeaderSize + header.payloadLength; }
    };

    void writerLoop();
    bool write(const Message& message, int& error);
    void forget(const Message& message);
    bool hasNewerVideoOf(const Message& message) const;
    // Under the lock: the message leaves the queue's totals and its buffer waits in `released`.
    void release(Message& message, std::vector<PayloadBuffer>& released);
    void recycle(std::vector<PayloadBuffer>& released);

    platform::pipe::PipeConnection& pipe_;
    PayloadPool pool_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Message> queue_;
    std::uint64_t queuedBytes_ = 0;
    std::uint64_t queuedCount_ = 0;
    std::uint64_t sequence_ = 0;
    bool closing_ = false;
    std::once_flag stopped_;
    PipeChannelCounters counters_;
    std::thread writer_;
};

} // namespace wireless_host
