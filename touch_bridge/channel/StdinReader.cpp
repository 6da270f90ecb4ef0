#include "channel/StdinReader.h"

#include "async/AsyncEvent.h"
#include "async/Cancellation.h"
#include "platform/standard_streams.h"

#include <asio/post.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace bridge {
namespace {

// What one order gives back; written by the thread, read by the loop, both under the mutex.
struct ReadSlot {
    long result = 0;
    std::string bytes;
    bool abandoned = false;
};

struct Order {
    std::size_t size = 0;
    std::shared_ptr<ReadSlot> slot;
    std::weak_ptr<AsyncEvent> done; // lives on the loop; reached only from a posted handler
};

} // namespace

struct StdinReader::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Order> orders;
    bool stopping = false;
    std::shared_ptr<InputSource> input;
    asio::any_io_executor loop;
};

namespace {

void runReader(std::shared_ptr<StdinReader::Shared> shared)
{
    platform::stdio::nameCurrentThread("tavrin-stdin");
    for (;;) {
        Order order;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->orders.empty(); });
            if (shared->stopping)
                return;
            order = std::move(shared->orders.front());
            shared->orders.pop_front();
            if (order.slot->abandoned)
                continue;
        }
        std::string bytes(order.size, '\0');
        const long result = shared->input->read(bytes.data(), bytes.size());
        std::lock_guard lock(shared->mutex);
        if (shared->stopping)
            return;
        if (order.slot->abandoned)
            continue;
        order.slot->result = result;
        bytes.resize(result > 0 ? static_cast<std::size_t>(result) : 0);
        order.slot->bytes = std::move(bytes);
        // Posted under the mutex: stop() takes it too, so nothing reaches the loop after stop.
        asio::post(shared->loop, [done = order.done] {
            if (const auto event = done.lock())
                event->set();
        });
    }
}

} // namespace

StdinReader::StdinReader(asio::any_io_executor loop, std::shared_ptr<InputSource> input)
    : loop_(loop), shared_(std::make_shared<Shared>())
{
    shared_->input = std::move(input);
    shared_->loop = std::move(loop);
}

StdinReader::~StdinReader()
{
    stop();
}

void StdinReader::stop()
{
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    for (Order& order : shared_->orders)
        order.slot->abandoned = true;
    shared_->orders.clear();
    shared_->wake.notify_all();
}

asio::awaitable<std::string> StdinReader::readSome(std::size_t size)
{
    auto slot = std::make_shared<ReadSlot>();
    auto done = std::make_shared<AsyncEvent>(loop_);
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping)
            throwCancelled();
        if (!started_) {
            started_ = true;
            std::thread(runReader, shared_).detach();
        }
        shared_->orders.push_back(Order{size, slot, done});
        shared_->wake.notify_one();
    }
    std::exception_ptr interrupted;
    try {
        co_await done->wait();
    } catch (...) {
        interrupted = std::current_exception();
    }
    std::lock_guard lock(shared_->mutex);
    if (interrupted) {
        slot->abandoned = true;
        std::rethrow_exception(interrupted);
    }
    if (slot->result < 0)
        throw std::system_error(static_cast<int>(-slot->result), std::generic_category(), "read standard input");
    co_return std::move(slot->bytes);
}

} // namespace bridge
