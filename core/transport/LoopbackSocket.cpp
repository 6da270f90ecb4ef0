#include "transport/LoopbackSocket.h"

namespace transport {

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

platform::socket::Handle LoopbackSocket::release()
{
    const platform::socket::Handle handle = handle_;
    handle_ = platform::socket::InvalidHandle;
    return handle;
}

void LoopbackSocket::close()
{
    platform::socket::close(release());
}

} // namespace transport
