// A child is started even while another thread of the parent sits inside a wrapped libc call.
// Preloaded libraries (an emulated device tree, a sanitizer) wrap calls such as chdir and write
// with locks of their own; a child forked while another thread holds such a lock inherits it
// locked, so the child must not go through those wrappers before its exec.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex wrapperLock;
std::atomic<bool> wrapperHeld{false};

} // namespace

// This program's own chdir takes a lock first, as an interposing library's would.
extern "C" int chdir(const char* path)
{
    using RealChdir = int (*)(const char*);
    static const auto real = reinterpret_cast<RealChdir>(::dlsym(RTLD_NEXT, "chdir"));
    std::lock_guard lock(wrapperLock);
    return real(path);
}

namespace {

using namespace std::chrono_literals;

TEST(ForkSafety, AChildStartsWhileAnotherThreadHoldsAWrappersLock)
{
    std::jthread holder([](std::stop_token stop) {
        std::unique_lock lock(wrapperLock);
        wrapperHeld = true;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(1ms);
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!wrapperHeld && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(wrapperHeld) << "the holder thread taking the wrapper's lock within 10 s";

    platform::process::LaunchOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "test \"$(pwd)\" = /tmp"};
    options.workingDirectory = "/tmp";
    const auto child = platform::process::spawn(options);
    const platform::process::WaitResult result = child->wait(5000ms);
    EXPECT_EQ(result.outcome, platform::process::WaitResult::Outcome::Exited);
    EXPECT_EQ(result.code, 0) << "the child runs in the working folder it was given";
}

} // namespace
