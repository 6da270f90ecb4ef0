#pragma once
// A child's piped input written from a thread of its own: the owner queues whole arrays (shared,
// never copied) and goes on; the thread writes them in order, each with as few calls as the pipe
// allows, so a slow reader costs the owner's thread nothing. Used for bulk streams (raw video
// frames) whose writes would otherwise keep an event loop busy.
#include "platform/process.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class InputWriter {
public:
    // `drained` runs on the writer's thread once closeWhenWritten was asked and all is written.
    InputWriter(platform::process::Process& process, std::function<void()> drained);
    // Stops the thread (within one wait for room) and joins it; what is queued is dropped.
    ~InputWriter();
    InputWriter(const InputWriter&) = delete;
    InputWriter& operator=(const InputWriter&) = delete;

    void enqueue(const QByteArray& data);
    // Bytes queued and not yet taken by the pipe.
    qsizetype pending() const { return pending_.load(std::memory_order_relaxed); }
    void closeWhenWritten();

private:
    void run();
    // Writes one array; false when the thread is to stop.
    bool writeWhole(const QByteArray& data);

    platform::process::Process& process_;
    std::function<void()> drained_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    std::atomic<qsizetype> pending_{0};
    std::atomic<bool> stop_{false};
    bool closeWhenWritten_ = false;
    bool broken_ = false;
    std::thread thread_;
};
