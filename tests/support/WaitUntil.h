#pragma once
// Polls a condition every 10 ms until it holds or the limit passes; the last look decides.
#include <chrono>
#include <functional>
#include <thread>

namespace tavrin::test {

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace tavrin::test
