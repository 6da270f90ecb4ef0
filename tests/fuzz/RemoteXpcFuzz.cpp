// Hostile bytes from a RemoteXPC peer: HTTP/2 frames, their control payloads, the XPC messages in
// their DATA and the service directory's greeting in those. Bad input is a failure, never a crash.
#include "BridgeErrors.h"
#include "remote/Http2Frame.h"
#include "remote/RsdHandshake.h"
#include "remote/XpcCodec.h"
#include "remote/XpcMessage.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace bridge::remote;

namespace {

void readControl(const Http2Frame& frame, XpcMessageReader& messages)
{
    switch (frame.type) {
    case Http2FrameType::Settings:
        parseHttp2Settings(frame);
        break;
    case Http2FrameType::WindowUpdate:
        parseHttp2WindowUpdate(frame);
        break;
    case Http2FrameType::Ping:
        parseHttp2Ping(frame);
        break;
    case Http2FrameType::GoAway:
        parseHttp2GoAway(frame);
        break;
    case Http2FrameType::RstStream:
        parseHttp2RstStream(frame);
        break;
    case Http2FrameType::Data:
        messages.feed(http2DataBytes(frame));
        while (auto message = messages.next())
            if (message->body)
                parseRsdHandshake(*message->body);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    // The same bytes as one XPC payload, and as a frame stream.
    try {
        const XpcObject object = decodeXpcPayload(bytes);
        parseRsdHandshake(object);
    } catch (const bridge::BridgeFailure&) {
    }
    Http2FrameReader reader;
    XpcMessageReader messages;
    reader.feed(bytes);
    try {
        while (auto frame = reader.next()) {
            try {
                readControl(*frame, messages);
            } catch (const bridge::BridgeFailure&) {
            }
        }
    } catch (const bridge::BridgeFailure&) {
    }
    return 0;
}
