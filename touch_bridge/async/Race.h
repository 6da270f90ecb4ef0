#pragma once
// Racing two operations and putting a time limit on one. The first operation to finish, by a
// result or by a failure, decides; the other is cancelled and awaited before the race returns,
// so no task outlives it. (asio's own `||` waits on past a failure for the other operation to
// succeed, which is not a race.)
#include "BridgeErrors.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <type_traits>
#include <variant>

namespace bridge {
namespace detail {

template <typename T>
struct RaceSlot {
    using type = std::optional<T>;
    static asio::awaitable<type> wrap(asio::awaitable<T> operation) { co_return type(co_await std::move(operation)); }
    static T unwrap(type& slot) { return std::move(*slot); }
};

template <>
struct RaceSlot<void> {
    using type = std::monostate;
    static asio::awaitable<type> wrap(asio::awaitable<void> operation)
    {
        co_await std::move(operation);
        co_return type{};
    }
    static std::monostate unwrap(type&) { return {}; }
};

template <typename T>
using RaceValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

} // namespace detail

// Index 0 of the result when `first` finished first, index 1 when `second` did.
template <typename A, typename B>
asio::awaitable<std::variant<detail::RaceValue<A>, detail::RaceValue<B>>> race(asio::awaitable<A> first,
                                                                              asio::awaitable<B> second)
{
    using Result = std::variant<detail::RaceValue<A>, detail::RaceValue<B>>;
    auto executor = co_await asio::this_coro::executor;
    auto [order, failureA, slotA, failureB, slotB] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, detail::RaceSlot<A>::wrap(std::move(first)), asio::experimental::deferred),
            asio::co_spawn(executor, detail::RaceSlot<B>::wrap(std::move(second)), asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
        if (failureA)
            std::rethrow_exception(failureA);
        co_return Result(std::in_place_index<0>, detail::RaceSlot<A>::unwrap(slotA));
    }
    if (failureB)
        std::rethrow_exception(failureB);
    co_return Result(std::in_place_index<1>, detail::RaceSlot<B>::unwrap(slotB));
}

// Runs `operation` under `limit`: when the limit passes first, the operation is cancelled, its
// cancellation is awaited to the end, and TimeoutError is raised.
template <typename T>
asio::awaitable<T> with_timeout(asio::awaitable<T> operation, std::chrono::steady_clock::duration limit)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await race(std::move(operation), timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 1)
        throw TimeoutError();
    if constexpr (!std::is_void_v<T>)
        co_return std::move(std::get<0>(outcome));
}

} // namespace bridge
