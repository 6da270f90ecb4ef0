#include "remote/XpcMessage.h"

#include "BridgeErrors.h"
#include "remote/XpcCodec.h"

#include "capture/LittleEndian.h"

namespace bridge::remote {

std::vector<std::uint8_t> encodeXpcMessage(const XpcMessage& message)
{
    std::vector<std::uint8_t> payload;
    std::uint32_t flags = message.flags;
    if (message.body) {
        payload = encodeXpcPayload(*message.body);
        flags |= xpc_flags::DataPresent;
    }
    std::vector<std::uint8_t> out;
    out.reserve(kXpcWrapperHeaderSize + payload.size());
    capture::appendU32Le(out, kXpcWrapperMagic);
    capture::appendU32Le(out, flags);
    capture::appendU64Le(out, payload.size());
    capture::appendU64Le(out, message.messageId);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void XpcMessageReader::feed(std::span<const std::uint8_t> bytes)
{
    if (consumed_ > 0 && consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<XpcMessage> XpcMessageReader::next()
{
    const std::span<const std::uint8_t> pending = std::span(buffer_).subspan(consumed_);
    if (pending.size() < kXpcWrapperHeaderSize)
        return std::nullopt;
    if (capture::readU32Le(pending, 0) != kXpcWrapperMagic)
        throw BridgeFailure("XpcProtocolError", "RemoteXPC message without its magic");
    const std::uint64_t size = capture::readU64Le(pending, 8);
    if (size > kXpcMaxPayloadSize)
        throw BridgeFailure("XpcProtocolError", "RemoteXPC message of " + std::to_string(size) + " bytes is too large");
    if (pending.size() - kXpcWrapperHeaderSize < size)
        return std::nullopt;
    XpcMessage message;
    message.flags = capture::readU32Le(pending, 4);
    message.messageId = capture::readU64Le(pending, 16);
    if (size > 0)
        message.body = decodeXpcPayload(pending.subspan(kXpcWrapperHeaderSize, static_cast<std::size_t>(size)));
    consumed_ += kXpcWrapperHeaderSize + static_cast<std::size_t>(size);
    return message;
}

} // namespace bridge::remote
