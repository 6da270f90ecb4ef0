#pragma once
#include "platform/socket.h"

namespace transport {

// Sole owner of one socket handle; closing (or destroying) it closes the handle once.
class LoopbackSocket {
public:
    LoopbackSocket() = default;
    explicit LoopbackSocket(platform::socket::Handle handle) : handle_(handle) {}
    ~LoopbackSocket() { close(); }
    LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.release()) {}
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool valid() const { return handle_ != platform::socket::InvalidHandle; }
    platform::socket::Handle handle() const { return handle_; }
    platform::socket::Handle release();
    void close();

private:
    platform::socket::Handle handle_ = platform::socket::InvalidHandle;
};

} // namespace transport
