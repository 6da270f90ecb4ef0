#include "protocol/BridgeFrameCodec.h"

#include "text/Unicode.h"

namespace bridge {
namespace {

bool isValidUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!text::takeUtf8CodePoint(bytes))
            return false;
    }
    return true;
}

} // namespace

std::uint32_t frameBodyLength(const std::array<std::uint8_t, FrameHeaderBytes>& header)
{
    return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8
        | static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}

bool isValidFrameBodyLength(std::uint32_t length)
{
    return length >= 1 && length <= MaxFrameBodyBytes;
}

std::optional<nlohmann::json> decodeFrameBody(std::string_view body)
{
    if (!isValidUtf8(body))
        return std::nullopt;
    // A byte-order mark is text before the JSON value, not part of its white space.
    if (body.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

std::string encodeFrame(const nlohmann::json& body)
{
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::string frame;
    frame.reserve(FrameHeaderBytes + text.size());
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<char>((length >> shift) & 0xFFu));
    frame += text;
    return frame;
}

} // namespace bridge
