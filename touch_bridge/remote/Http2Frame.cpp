#include "remote/Http2Frame.h"

#include "BridgeErrors.h"

namespace bridge::remote {
namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw BridgeFailure("Http2ProtocolError", message);
}

void appendU16Be(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendU32Be(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    appendU16Be(out, static_cast<std::uint16_t>(value >> 16));
    appendU16Be(out, static_cast<std::uint16_t>(value));
}

std::uint32_t readU32Be(std::span<const std::uint8_t> in, std::size_t offset)
{
    return static_cast<std::uint32_t>(in[offset]) << 24 | static_cast<std::uint32_t>(in[offset + 1]) << 16 |
           static_cast<std::uint32_t>(in[offset + 2]) << 8 | static_cast<std::uint32_t>(in[offset + 3]);
}

constexpr std::uint32_t kStreamIdMask = 0x7fffffff;

Http2Frame frame(Http2FrameType type, std::uint8_t flags, std::uint32_t streamId, std::vector<std::uint8_t> payload)
{
    return Http2Frame{type, flags, streamId & kStreamIdMask, std::move(payload)};
}

void expectConnectionFrame(const Http2Frame& frame, Http2FrameType type, const char* name)
{
    if (frame.type != type)
        fail(std::string("Not a ") + name + " frame");
    if (frame.streamId != 0)
        fail(std::string(name) + " on a stream");
}

} // namespace

void appendHttp2Frame(std::vector<std::uint8_t>& out, const Http2Frame& frame)
{
    const auto length = static_cast<std::uint32_t>(frame.payload.size());
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    appendU16Be(out, static_cast<std::uint16_t>(length));
    out.push_back(static_cast<std::uint8_t>(frame.type));
    out.push_back(frame.flags);
    appendU32Be(out, frame.streamId & kStreamIdMask);
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
}

Http2Frame http2SettingsFrame(const Http2Settings& settings)
{
    std::vector<std::uint8_t> payload;
    for (const auto& [identifier, value] : settings) {
        appendU16Be(payload, identifier);
        appendU32Be(payload, value);
    }
    return frame(Http2FrameType::Settings, 0, 0, std::move(payload));
}

Http2Frame http2SettingsAck() { return frame(Http2FrameType::Settings, http2_flags::Ack, 0, {}); }

Http2Frame http2WindowUpdate(std::uint32_t streamId, std::uint32_t increment)
{
    std::vector<std::uint8_t> payload;
    appendU32Be(payload, increment & kStreamIdMask);
    return frame(Http2FrameType::WindowUpdate, 0, streamId, std::move(payload));
}

Http2Frame http2Ping(std::span<const std::uint8_t, 8> opaque, bool ack)
{
    return frame(Http2FrameType::Ping, ack ? http2_flags::Ack : 0, 0, {opaque.begin(), opaque.end()});
}

Http2Frame http2GoAway(std::uint32_t lastStreamId, std::uint32_t errorCode)
{
    std::vector<std::uint8_t> payload;
    appendU32Be(payload, lastStreamId & kStreamIdMask);
    appendU32Be(payload, errorCode);
    return frame(Http2FrameType::GoAway, 0, 0, std::move(payload));
}

Http2Frame http2RstStream(std::uint32_t streamId, std::uint32_t errorCode)
{
    std::vector<std::uint8_t> payload;
    appendU32Be(payload, errorCode);
    return frame(Http2FrameType::RstStream, 0, streamId, std::move(payload));
}

Http2Frame http2Data(std::uint32_t streamId, std::span<const std::uint8_t> data, bool endStream)
{
    return frame(Http2FrameType::Data, endStream ? http2_flags::EndStream : 0, streamId, {data.begin(), data.end()});
}

Http2Frame http2Headers(std::uint32_t streamId, std::span<const std::uint8_t> block, std::uint8_t flags)
{
    return frame(Http2FrameType::Headers, flags, streamId, {block.begin(), block.end()});
}

Http2Settings parseHttp2Settings(const Http2Frame& frame)
{
    expectConnectionFrame(frame, Http2FrameType::Settings, "SETTINGS");
    if ((frame.flags & http2_flags::Ack) != 0 && !frame.payload.empty())
        fail("SETTINGS acknowledgement with a payload");
    if (frame.payload.size() % 6 != 0)
        fail("SETTINGS payload not a multiple of six bytes");
    Http2Settings settings;
    for (std::size_t at = 0; at < frame.payload.size(); at += 6)
        settings.emplace_back(static_cast<std::uint16_t>(frame.payload[at] << 8 | frame.payload[at + 1]),
                              readU32Be(frame.payload, at + 2));
    return settings;
}

std::uint32_t parseHttp2WindowUpdate(const Http2Frame& frame)
{
    if (frame.type != Http2FrameType::WindowUpdate || frame.payload.size() != 4)
        fail("WINDOW_UPDATE payload is not four bytes");
    const std::uint32_t increment = readU32Be(frame.payload, 0) & kStreamIdMask;
    if (increment == 0)
        fail("WINDOW_UPDATE of zero");
    return increment;
}

Http2GoAway parseHttp2GoAway(const Http2Frame& frame)
{
    expectConnectionFrame(frame, Http2FrameType::GoAway, "GOAWAY");
    if (frame.payload.size() < 8)
        fail("GOAWAY payload shorter than eight bytes");
    return Http2GoAway{readU32Be(frame.payload, 0) & kStreamIdMask, readU32Be(frame.payload, 4),
                       std::string(frame.payload.begin() + 8, frame.payload.end())};
}

std::uint32_t parseHttp2RstStream(const Http2Frame& frame)
{
    if (frame.type != Http2FrameType::RstStream || frame.payload.size() != 4)
        fail("RST_STREAM payload is not four bytes");
    if (frame.streamId == 0)
        fail("RST_STREAM on the connection");
    return readU32Be(frame.payload, 0);
}

std::vector<std::uint8_t> parseHttp2Ping(const Http2Frame& frame)
{
    expectConnectionFrame(frame, Http2FrameType::Ping, "PING");
    if (frame.payload.size() != 8)
        fail("PING payload is not eight bytes");
    return frame.payload;
}

std::span<const std::uint8_t> http2DataBytes(const Http2Frame& frame)
{
    if (frame.type != Http2FrameType::Data)
        fail("Not a DATA frame");
    if (frame.streamId == 0)
        fail("DATA on the connection");
    std::span<const std::uint8_t> bytes = frame.payload;
    if ((frame.flags & http2_flags::Padded) == 0)
        return bytes;
    if (bytes.empty() || static_cast<std::size_t>(bytes[0]) + 1 > bytes.size())
        fail("DATA padding longer than its frame");
    return bytes.subspan(1, bytes.size() - 1 - bytes[0]);
}

void Http2FrameReader::feed(std::span<const std::uint8_t> bytes)
{
    if (consumed_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Http2Frame> Http2FrameReader::next()
{
    const std::span<const std::uint8_t> pending = std::span(buffer_).subspan(consumed_);
    if (pending.size() < kHttp2FrameHeaderSize)
        return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(pending[0]) << 16 | static_cast<std::size_t>(pending[1]) << 8 | pending[2];
    if (length > maxFrameSize_)
        fail("HTTP/2 frame of " + std::to_string(length) + " bytes exceeds the frame size limit");
    if (pending.size() - kHttp2FrameHeaderSize < length)
        return std::nullopt;
    Http2Frame frame;
    frame.type = static_cast<Http2FrameType>(pending[3]);
    frame.flags = pending[4];
    frame.streamId = readU32Be(pending, 5) & kStreamIdMask;
    frame.payload.assign(pending.begin() + kHttp2FrameHeaderSize,
                         pending.begin() + static_cast<std::ptrdiff_t>(kHttp2FrameHeaderSize + length));
    consumed_ += kHttp2FrameHeaderSize + length;
    return frame;
}

} // namespace bridge::remote
