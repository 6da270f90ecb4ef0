#pragma once
// Runs one blocking call of the mux (connect, send, recv) on a thread of its own and resumes the
// awaiting coroutine on its loop with the result. A thread per call means the calls never wait
// for one another. When the awaiting operation is cancelled first, the coroutine goes on at once
// and the call's result, once it comes, is handed to `abandoned` instead (a connection nobody
// will own is closed there), so nothing outlives an abandoned request.
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace quillet {

struct NoResult {};

template <typename Function, typename Abandoned>
auto blockingCall(Function function, Abandoned abandoned)
{
    using Raw = std::invoke_result_t<Function&>;
    using Result = std::conditional_t<std::is_void_v<Raw>, NoResult, Raw>;
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Result)>(
        [](auto handler, Function call, Abandoned onAbandoned) {
            using Handler = decltype(handler);
            struct Shared {
                std::mutex lock;
                std::optional<Handler> waiting;
            };
            auto shared = std::make_shared<Shared>();
            auto executor = asio::get_associated_executor(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            shared->waiting.emplace(std::move(handler));
            if (slot.is_connected()) {
                slot.assign([shared, executor](asio::cancellation_type) {
                    std::optional<Handler> taken;
                    {
                        std::lock_guard lock(shared->lock);
                        if (shared->waiting) {
                            taken.emplace(std::move(*shared->waiting));
                            shared->waiting.reset();
                        }
                    }
                    if (taken)
                        asio::post(executor, [handler = std::move(*taken)]() mutable {
                            std::move(handler)(std::make_exception_ptr(std::system_error(asio::error::operation_aborted)),
                                               Result{});
                        });
                });
            }
            std::thread([shared, executor, function = std::move(call), abandoned = std::move(onAbandoned)]() mutable {
                std::exception_ptr failure;
                Result result{};
                try {
                    if constexpr (std::is_void_v<Raw>)
                        function();
                    else
                        result = function();
                } catch (...) {
                    failure = std::current_exception();
                }
                std::lock_guard lock(shared->lock);
                if (!shared->waiting) {
                    if (!failure)
                        abandoned(result);
                    return;
                }
                asio::post(executor, [handler = std::move(*shared->waiting), failure, result = std::move(result)]() mutable {
                    std::move(handler)(failure, std::move(result));
                });
                shared->waiting.reset();
            }).detach();
        },
        asio::use_awaitable, std::move(function), std::move(abandoned));
}

template <typename Function>
auto blockingCall(Function function)
{
    using Raw = std::invoke_result_t<Function&>;
    using Result = std::conditional_t<std::is_void_v<Raw>, NoResult, Raw>;
    return blockingCall(std::move(function), [](Result&) {});
}

} // namespace quillet
