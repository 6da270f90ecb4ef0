#pragma once
// Work that blocks (the image fetch, digests of files, rejection records) runs on a worker thread
// while the loop waits for it within a limit. The loop never blocks on the worker: the worker
// posts its end to the loop. When the loop stops waiting (the limit, or its own cancellation)
// it sets the cancel flag, so a worker still running stops before it publishes anything.
#include "BridgeErrors.h"

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <asio/error.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace bridge::ddi {

// Posts to the loop only while the loop still waits: it is closed under the same lock when the
// wait ends, so no post reaches a loop that has moved on (or is gone).
class LoopGate {
public:
    explicit LoopGate(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    template <typename Handler>
    bool post(Handler&& handler)
    {
        std::lock_guard guard(lock_);
        if (!open_)
            return false;
        asio::post(executor_, std::forward<Handler>(handler));
        return true;
    }
    void close()
    {
        std::lock_guard guard(lock_);
        open_ = false;
    }

private:
    std::mutex lock_;
    bool open_ = true;
    asio::any_io_executor executor_;
};

// `work` and `cancelled` are named by the caller (GCC 12 destroys temporaries of a co_await
// operand twice); the work is copied to the worker.
//
// Ownership keeps each object on its thread: the loop's timer is made, woken and destroyed on the
// loop only (the worker holds it weakly), and the worker's outcome is handed to the loop inside
// the post, so a failure the loop rethrows and reads also ends on the loop. An outcome the loop no
// longer waits for never reaches it and ends on the worker.
template <typename T>
asio::awaitable<T> runOnWorker(const std::function<T(const std::atomic<bool>& cancelled)>& work,
                               std::chrono::steady_clock::duration limit, std::shared_ptr<std::atomic<bool>> cancelled)
{
    struct Outcome {
        std::optional<T> result;
        std::exception_ptr failure;
    };
    struct Wake {
        explicit Wake(asio::any_io_executor executor) : timer(std::move(executor)) {}
        asio::steady_timer timer;
        std::shared_ptr<Outcome> outcome;
    };
    auto executor = co_await asio::this_coro::executor;
    auto wake = std::make_shared<Wake>(executor);
    auto gate = std::make_shared<LoopGate>(executor);
    std::weak_ptr<Wake> weakWake = wake;
    std::thread([cancelled, gate, work, weakWake] {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->result.emplace(work(*cancelled));
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        gate->post([outcome = std::move(outcome), weakWake] {
            if (const auto waiting = weakWake.lock()) {
                waiting->outcome = outcome;
                waiting->timer.cancel();
            }
        });
    }).detach();

    struct Cancel {
        std::atomic<bool>& flag;
        LoopGate& gate;
        ~Cancel()
        {
            flag = true;
            gate.close();
        }
    } cancelOnExit{*cancelled, *gate};
    wake->timer.expires_after(limit);
    std::error_code waited;
    co_await wake->timer.async_wait(asio::redirect_error(asio::use_awaitable, waited));
    const std::shared_ptr<Outcome> outcome = std::move(wake->outcome);
    if (!outcome) {
        if (waited == asio::error::operation_aborted)
            throw std::system_error(asio::error::operation_aborted);
        throw TimeoutError("The worker did not finish in time");
    }
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->result);
}

} // namespace bridge::ddi
