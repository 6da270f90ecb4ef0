#pragma once
// One RemoteXPC message as it travels on an HTTP/2 stream: a 24-byte header (magic, flags,
// payload size, message id) and, when the size is not zero, an XPC payload.
#include "remote/XpcObject.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bridge::remote {

inline constexpr std::uint32_t kXpcWrapperMagic = 0x29b00b92;
inline constexpr std::size_t kXpcWrapperHeaderSize = 24;
// Far above any service message; a peer cannot make us buffer without bound.
inline constexpr std::uint64_t kXpcMaxPayloadSize = 64u << 20;

namespace xpc_flags {
inline constexpr std::uint32_t AlwaysSet = 0x00000001;
inline constexpr std::uint32_t Ping = 0x00000002;
inline constexpr std::uint32_t DataPresent = 0x00000100;
inline constexpr std::uint32_t WantingReply = 0x00010000;
inline constexpr std::uint32_t Reply = 0x00020000;
inline constexpr std::uint32_t FileTxStreamRequest = 0x00100000;
inline constexpr std::uint32_t FileTxStreamResponse = 0x00200000;
inline constexpr std::uint32_t InitHandshake = 0x00400000;
} // namespace xpc_flags

struct XpcMessage {
    std::uint32_t flags = xpc_flags::AlwaysSet;
    std::uint64_t messageId = 0;
    std::optional<XpcObject> body;

    bool operator==(const XpcMessage&) const = default;
};

std::vector<std::uint8_t> encodeXpcMessage(const XpcMessage& message);

// Collects the bytes of one stream and hands out whole messages as they complete.
class XpcMessageReader {
public:
    void feed(std::span<const std::uint8_t> bytes);
    // The next whole message, or nothing while one is incomplete. Throws BridgeFailure
    // "XpcProtocolError" on a bad header or payload; the reader is then unusable.
    std::optional<XpcMessage> next();
    std::size_t buffered() const { return buffer_.size() - consumed_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t consumed_ = 0;
};

} // namespace bridge::remote
