// The event loop's building blocks: a time limit cancels its operation and waits for it, a race
// cancels and awaits its loser, a task group ends all its tasks, a clean-up runs every step
// despite a cancellation, and the lock and event honour cancellation. Whatever await a
// cancellation hits, no task is left behind.
#include "LoopRunner.h"

#include "async/AsyncEvent.h"
#include "async/AsyncLock.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "async/TaskGroup.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using tavrin::test::runOnLoop;

// Counts task frames alive: every task under test holds one.
struct Alive {
    explicit Alive(int& count) : count_(count) { ++count_; }
    ~Alive() { --count_; }
    int& count_;
};

asio::awaitable<void> sleep(std::chrono::milliseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> forever(int& alive)
{
    Alive guard(alive);
    bridge::AsyncEvent never(co_await asio::this_coro::executor);
    co_await never.wait();
}

// Waits forever; when cancelled it takes a while to finish cancelling.
asio::awaitable<void> slowToCancel(int& alive, bool& finishedCancelling)
{
    Alive guard(alive);
    bool cancelled = false;
    try {
        co_await forever(alive);
    } catch (...) {
        cancelled = bridge::isCancellation(std::current_exception());
    }
    if (cancelled) {
        co_await asio::this_coro::reset_cancellation_state();
        co_await sleep(30ms);
        finishedCancelling = true;
        bridge::throwCancelled();
    }
}

asio::awaitable<int> value(int result, std::chrono::milliseconds after)
{
    co_await sleep(after);
    co_return result;
}

asio::awaitable<void> failAfter(std::chrono::milliseconds after)
{
    co_await sleep(after);
    throw bridge::BridgePrerequisiteError("bad_frame", "late failure");
}

template <typename Failure>
bool failedWith(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Failure&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(AsyncRuntime, TimeLimitCancelsWaitsForTheEndThenRaises)
{
    asio::io_context loop;
    int alive = 0;
    bool finishedCancelling = false;
    bool timedOut = false;
    const auto outcome = runOnLoop(loop, [&]() -> asio::awaitable<void> {
        try {
            co_await bridge::with_timeout(slowToCancel(alive, finishedCancelling), 10ms);
        } catch (const bridge::TimeoutError&) {
            timedOut = finishedCancelling;
        }
        EXPECT_EQ(co_await bridge::with_timeout(value(7, 1ms), 5s), 7);
    }());
    tavrin::test::expectNoFailure(outcome);
    EXPECT_TRUE(timedOut) << "TimeoutError came before the operation had finished cancelling";
    EXPECT_EQ(alive, 0);
}

TEST(AsyncRuntime, RaceIsDecidedByTheFirstToFinishAndAwaitsTheLoser)
{
    asio::io_context loop;
    int alive = 0;
    bool loserFinished = false;
    const auto outcome = runOnLoop(loop, [&]() -> asio::awaitable<void> {
        auto won = co_await bridge::race(value(1, 5ms), slowToCancel(alive, loserFinished));
        EXPECT_EQ(won.index(), 0u);
        EXPECT_EQ(std::get<0>(won), 1);
        EXPECT_TRUE(loserFinished) << "the race returned before its loser had ended";
        EXPECT_EQ(alive, 0);

        // A failure that comes first decides too; the other side does not get to finish.
        try {
            co_await bridge::race(failAfter(1ms), value(2, 1s));
            ADD_FAILURE() << "the race ignored the failure that came first";
        } catch (const bridge::BridgePrerequisiteError& error) {
            EXPECT_STREQ(error.what(), "late failure");
        }
    }());
    tavrin::test::expectNoFailure(outcome);
}

TEST(AsyncRuntime, TaskGroupCancelsAndAwaitsEveryTask)
{
    asio::io_context loop;
    int alive = 0;
    bool finished = false;
    const auto outcome = runOnLoop(loop, [&]() -> asio::awaitable<void> {
        bridge::TaskGroup group(co_await asio::this_coro::executor);
        for (int index = 0; index < 3; ++index)
            group.spawn(forever(alive));
        group.spawn(slowToCancel(alive, finished));
        group.spawn(failAfter(0ms));
        co_await sleep(5ms);
        EXPECT_EQ(group.running(), 4u);
        co_await group.close();
        EXPECT_EQ(group.running(), 0u);
        EXPECT_TRUE(failedWith<bridge::BridgePrerequisiteError>(group.firstFailure()));
    }());
    tavrin::test::expectNoFailure(outcome);
    EXPECT_TRUE(finished);
    EXPECT_EQ(alive, 0);
}

TEST(AsyncRuntime, CleanupRunsEveryStepAndPassesTheCancellationOnLast)
{
    asio::io_context loop;
    asio::cancellation_signal cancel;
    std::vector<int> stepsDone;
    std::exception_ptr failure;
    bool ended = false;
    auto cleanup = [&]() -> asio::awaitable<void> {
        bridge::CleanupScope scope;
        for (int step = 1; step <= 3; ++step) {
            // The first step ends only through the cancellation, however slow the machine is.
            co_await scope.finish([&stepsDone, step]() -> asio::awaitable<void> {
                co_await sleep(step == 1 ? 60s : 20ms);
                stepsDone.push_back(step);
            }());
        }
        scope.leave();
    };
    asio::co_spawn(loop, cleanup(), asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) {
                       failure = error;
                       ended = true;
                   }));
    loop.poll(); // up to the first step's wait
    ASSERT_FALSE(ended);
    cancel.emit(asio::cancellation_type::terminal);
    loop.run_for(10s);
    ASSERT_TRUE(ended) << "the clean-up did not end within 10 s";
    EXPECT_EQ(stepsDone, (std::vector<int>{2, 3})) << "the interrupted step must end, the later ones must run";
    EXPECT_TRUE(bridge::isCancellation(failure)) << "the cancellation did not pass on after the last step";
}

TEST(AsyncRuntime, LockAndEventWaitsHonourCancellation)
{
    asio::io_context loop;
    const auto outcome = runOnLoop(loop, [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        bridge::AsyncLock lock(executor);
        auto held = co_await lock.lock();
        try {
            co_await bridge::with_timeout(lock.lock(), 10ms);
            ADD_FAILURE() << "a held lock was taken twice";
        } catch (const bridge::TimeoutError&) {
        }
        EXPECT_TRUE(lock.isLocked());

        bridge::AsyncEvent event(executor);
        try {
            co_await bridge::with_timeout(event.wait(), 10ms);
            ADD_FAILURE() << "an unset event ended its wait";
        } catch (const bridge::TimeoutError&) {
        }
        // A set event ends waits at once, also for later waiters.
        event.set();
        co_await bridge::with_timeout(event.wait(), 1s);
        co_await bridge::with_timeout(event.wait(), 1s);
    }());
    tavrin::test::expectNoFailure(outcome);
}

// A nested scenario of every building block, cancelled from outside after more and more loop
// turns: wherever the cancellation lands, the scenario ends and no task or timer stays behind.
TEST(AsyncRuntime, CancelledAtAnyAwaitLeavesNoTaskBehind)
{
    for (int turns = 0; turns < 40; ++turns) {
        SCOPED_TRACE("cancelled after " + std::to_string(turns) + " loop turns");
        asio::io_context loop;
        asio::cancellation_signal cancel;
        int alive = 0;
        bool finished = false;
        bool ended = false;
        auto scenario = [&]() -> asio::awaitable<void> {
            Alive guard(alive);
            auto executor = co_await asio::this_coro::executor;
            bridge::TaskGroup group(executor);
            group.spawn(forever(alive));
            bridge::CleanupScope scope;
            try {
                co_await bridge::race(bridge::with_timeout(forever(alive), 2ms), slowToCancel(alive, finished));
            } catch (...) {
            }
            const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) {
                scope.noteCancellation();
                co_await asio::this_coro::reset_cancellation_state();
            }
            bridge::AsyncLock lock(executor);
            co_await scope.finish([&]() -> asio::awaitable<void> {
                const auto held = co_await lock.lock();
                co_await sleep(1ms);
            }());
            co_await scope.finish(group.close());
            scope.leave();
        };
        asio::co_spawn(loop, scenario(),
                       asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ended = true; }));
        for (int turn = 0; turn < turns; ++turn)
            loop.run_one_for(50ms);
        cancel.emit(asio::cancellation_type::terminal);
        // With nothing left to wait for, run() returns on its own.
        loop.run_for(5s);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(loop.stopped()) << "handlers or timers were left on the loop";
        EXPECT_EQ(alive, 0);
    }
}

} // namespace
