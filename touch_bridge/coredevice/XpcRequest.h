#pragma once
// One request of a service's RemoteXPC connection, under the connection's request lock: the
// message goes out with the next message id, and its reply is the next message that carries
// that id (anything else the phone sends on the channel is skipped). A post wants no reply.
#include "remote/RemoteXpcConnection.h"
#include "remote/XpcObject.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>

namespace bridge {

class XpcRequester {
public:
    explicit XpcRequester(remote::RemoteXpcConnection& connection) : connection_(connection) {}

    // What a request sends after its message and before its reply is read (the files it offers).
    using AfterSend = std::function<asio::awaitable<void>(remote::RemoteXpcConnection&)>;

    // The reply's body; the caller bounds the wait.
    asio::awaitable<remote::XpcObject> request(remote::XpcObject body, AfterSend afterSend = {});
    asio::awaitable<void> post(remote::XpcObject body);

private:
    remote::RemoteXpcConnection& connection_;
    std::uint64_t nextMessageId_ = 1;
};

} // namespace bridge
