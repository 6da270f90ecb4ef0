// Starts a long child from a thread that ends at once, prints the child's pid, checks that the
// child outlived the thread, and exits: the child must then die with this process.
#include "platform/process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

int main()
{
    std::unique_ptr<platform::process::Process> child;
    platform::process::LaunchOptions sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.arguments = {"30"};
    std::thread([&] { child = platform::process::spawn(sleeper); }).join();
    std::printf("%d\n", child->pid());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool alive = ::kill(child->pid(), 0) == 0 && child->wait(std::chrono::milliseconds(0)).outcome ==
        platform::process::WaitResult::Outcome::TimedOut;
    child->detach(); // leave it to the kernel's death signal
    return alive ? 0 : 1;
}
