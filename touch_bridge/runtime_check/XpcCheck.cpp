// The XPC codec: one message with every kind of value the services use, encoded and read back.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "BridgeErrors.h"
#include "remote/XpcMessage.h"

namespace bridge {

void check_xpc_roundtrip()
{
    using namespace remote;
    XpcMessage message;
    message.flags = xpc_flags::AlwaysSet | xpc_flags::DataPresent | xpc_flags::WantingReply;
    message.messageId = 7;
    message.body = XpcObject(XpcDictionary{
        {"text", XpcObject("probe \xe6\x8e\xa2\xe9\x92\x88 \xf0\x9f\x93\xb1")},
        {"id", XpcObject(std::uint64_t{42})},
        {"report", XpcObject(XpcData{0x00, 0x01, 0xFF})},
        {"values", XpcObject(XpcArray{XpcObject(true), XpcObject(XpcNull{}), XpcObject(1.25)})},
    });
    try {
        XpcMessageReader reader;
        reader.feed(encodeXpcMessage(message));
        const std::optional<XpcMessage> parsed = reader.next();
        if (parsed && parsed->messageId == 7 && (parsed->flags & xpc_flags::WantingReply) != 0 &&
            parsed->body == message.body && reader.buffered() == 0)
            return;
    } catch (const BridgeFailure&) {
    }
    throw RuntimeCheckError("XPC roundtrip failed");
}

} // namespace bridge
