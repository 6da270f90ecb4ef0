#pragma once
// The reader thread "tavrin-stdin". The event loop hands it read orders (a byte count); for
// each it makes one blocking read of the input and posts the bytes or the failure back to the
// loop. The loop never blocks on the pipe. The thread is never joined and does not keep the
// process alive: it co-owns its queue and the input, so a thread still blocked in its read
// after stop() touches nothing the loop has let go of, and posts nothing once stopped.
#include "channel/InputSource.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace bridge {

class StdinReader {
public:
    StdinReader(asio::any_io_executor loop, std::shared_ptr<InputSource> input);
    ~StdinReader();
    StdinReader(const StdinReader&) = delete;
    StdinReader& operator=(const StdinReader&) = delete;

    // One read of at most `size` bytes; empty at the end of input. Throws std::system_error
    // when the read fails. A cancelled read abandons its order.
    asio::awaitable<std::string> readSome(std::size_t size);
    // Abandons every order and asks the thread to end after its current read.
    void stop();

    struct Shared;

private:
    asio::any_io_executor loop_;
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

} // namespace bridge
