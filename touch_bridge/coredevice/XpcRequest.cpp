#include "coredevice/XpcRequest.h"

#include "BridgeErrors.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using remote::XpcMessage;
using remote::XpcObject;
namespace xpc_flags = remote::xpc_flags;

asio::awaitable<XpcObject> XpcRequester::request(XpcObject body, AfterSend afterSend)
{
    auto lock = co_await connection_.requestLock().lock();
    const std::uint64_t id = nextMessageId_++;
    // Named, not a temporary of the await: GCC 12 destroys such temporaries twice.
    const XpcMessage message{xpc_flags::AlwaysSet | xpc_flags::DataPresent | xpc_flags::WantingReply, id,
                             std::move(body)};
    co_await connection_.send(message);
    if (afterSend)
        co_await afterSend(connection_);
    for (;;) {
        XpcMessage reply = co_await connection_.receiveBody();
        if (reply.messageId == id)
            co_return std::move(*reply.body);
    }
}

asio::awaitable<void> XpcRequester::post(XpcObject body)
{
    auto lock = co_await connection_.requestLock().lock();
    const XpcMessage message{xpc_flags::AlwaysSet | xpc_flags::DataPresent, nextMessageId_++, std::move(body)};
    co_await connection_.send(message);
}

} // namespace bridge
