#include "pasteboard/ProtobufText.h"

#include "BridgeErrors.h"

#include "text/Unicode.h"

namespace bridge {

std::uint64_t readVarint(std::string_view bytes, std::size_t& at)
{
    std::uint64_t value = 0;
    for (int index = 0; index < 10; ++index) {
        if (at >= bytes.size())
            throw BridgeFailure("ValueError", "truncated varint");
        const auto byte = static_cast<std::uint8_t>(bytes[at++]);
        const std::uint64_t group = byte & 0x7F;
        // The tenth group holds bit 63 alone.
        if (index == 9 && group > 1)
            throw BridgeFailure("ValueError", "oversized varint");
        value |= group << (7 * index);
        if ((byte & 0x80) == 0)
            return value;
    }
    throw BridgeFailure("ValueError", "unterminated varint");
}

std::optional<std::string> protobufNoteText(std::string_view message)
{
    std::optional<std::string> text;
    std::size_t at = 0;
    try {
        while (at < message.size()) {
            const std::uint64_t tag = readVarint(message, at);
            const std::uint64_t field = tag >> 3;
            const std::uint64_t wireType = tag & 7;
            if (field == 0 || (field == 2 && wireType != 2))
                return std::nullopt;
            switch (wireType) {
            case 0: readVarint(message, at); break;
            case 1:
            case 5: {
                const std::size_t width = wireType == 1 ? 8 : 4;
                if (message.size() - at < width)
                    return std::nullopt;
                at += width;
                break;
            }
            case 2: {
                const std::uint64_t length = readVarint(message, at);
                if (length > message.size() - at)
                    return std::nullopt;
                const std::string_view payload = message.substr(at, static_cast<std::size_t>(length));
                at += static_cast<std::size_t>(length);
                if (field == 2) {
                    if (text || !text::utf8ToUtf16(payload))
                        return std::nullopt;
                    text = std::string(payload);
                }
                break;
            }
            default: return std::nullopt;
            }
        }
    } catch (const BridgeFailure&) {
        return std::nullopt;
    }
    return text;
}

} // namespace bridge
