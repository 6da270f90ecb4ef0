#include "process/InputWriter.h"

#include <cerrno>
#include <chrono>

namespace {

// How long one wait for room may last: the longest a stop waits for the thread.
constexpr std::chrono::milliseconds RoomWait{100};

} // namespace

InputWriter::InputWriter(platform::process::Process& process, std::function<void()> drained)
    : process_(process), drained_(std::move(drained)), thread_([this] { run(); })
{
}

InputWriter::~InputWriter()
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stop_.store(true);
    }
    wake_.notify_all();
    thread_.join();
}

void InputWriter::enqueue(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (broken_ || closeWhenWritten_)
            return;
        queue_.push_back(data);
        pending_.fetch_add(data.size(), std::memory_order_relaxed);
    }
    wake_.notify_one();
}

void InputWriter::closeWhenWritten()
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        closeWhenWritten_ = true;
    }
    wake_.notify_one();
}

void InputWriter::run()
{
    for (;;) {
        QByteArray front;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stop_.load() || !queue_.empty() || closeWhenWritten_; });
            if (stop_.load())
                return;
            if (queue_.empty()) {
                guard.unlock();
                if (drained_)
                    drained_();
                return;
            }
            front = queue_.front();
        }
        if (!writeWhole(front))
            return;
        const std::lock_guard<std::mutex> guard(lock_);
        if (!queue_.empty() && !broken_)
            queue_.pop_front();
    }
}

bool InputWriter::writeWhole(const QByteArray& data)
{
    qsizetype offset = 0;
    while (offset < data.size()) {
        if (stop_.load())
            return false;
        const long written =
            process_.writeWithin(data.constData() + offset, static_cast<std::size_t>(data.size() - offset), RoomWait);
        if (written < 0) {
            // The child closed its end: nothing more can go, and nothing more is queued.
            const std::lock_guard<std::mutex> guard(lock_);
            broken_ = true;
            queue_.clear();
            pending_.store(0, std::memory_order_relaxed);
            return true;
        }
        offset += written;
        pending_.fetch_sub(written, std::memory_order_relaxed);
    }
    return true;
}
