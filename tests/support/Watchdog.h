#pragma once
// A limit for a stretch of a test that cannot be waited for with a time-out of its own (joining
// threads that race a stop, a teardown inside the code under test): if the watchdog still lives
// when the limit passes, the test program prints what did not finish and aborts, so the failure
// names it instead of running into ctest's time-out.
//
//   {
//       tavrin::test::Watchdog watch(10s, "the stopper and attacher threads");
//       stopper.join();
//       attacher.join();
//   }
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tavrin::test {

class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watch_;
};

} // namespace tavrin::test
