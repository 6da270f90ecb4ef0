#pragma once
// Runs one task on a fresh event loop for a test, within a limit, and hands back its failure.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>

namespace tavrin::test {

struct LoopOutcome {
    bool finished = false;
    std::exception_ptr failure;
};

inline LoopOutcome runOnLoop(asio::io_context& loop, asio::awaitable<void> task,
                             std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    LoopOutcome outcome;
    asio::co_spawn(loop, std::move(task), [&](std::exception_ptr failure) {
        outcome.finished = true;
        outcome.failure = failure;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!outcome.finished && std::chrono::steady_clock::now() < deadline) {
        loop.run_for(std::chrono::milliseconds(20));
        if (loop.stopped() && !outcome.finished)
            loop.restart();
    }
    EXPECT_TRUE(outcome.finished) << "the task on the event loop did not finish within " << limit.count() << " ms";
    return outcome;
}

inline void expectNoFailure(const LoopOutcome& outcome)
{
    if (!outcome.failure)
        return;
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the task failed: " << error.what();
    }
}

} // namespace tavrin::test
