#pragma once
// The bridge's standard input as the GUI would write it: bytes fed from the test, then the end
// of input or a read failure. A read blocks, like a read of a pipe, until something is fed.
#include "channel/InputSource.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin::sim {

class ScriptedBridgeInput final : public bridge::InputSource {
public:
    void feed(std::string_view bytes);
    // The writer closes its end: reads return 0 once the fed bytes are taken.
    void finish();
    // The next read (once the fed bytes are taken) fails with this errno.
    void fail(int error);

    long read(void* buffer, std::size_t size) override;

    // Whether a reader has taken every fed byte and is blocked waiting for more, within `limit`.
    bool waitForBlockedReader(std::chrono::milliseconds limit);
    std::size_t readsMade() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool finished_ = false;
    int failure_ = 0;
    bool readerBlocked_ = false;
    std::size_t reads_ = 0;
};

} // namespace tavrin::sim
