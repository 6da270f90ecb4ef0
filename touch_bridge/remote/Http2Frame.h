#pragma once
// HTTP/2 frames as RemoteXPC uses them: the frame layer only. RemoteXPC sends no header fields
// that need HPACK beyond an empty block, so header blocks travel as opaque bytes here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bridge::remote {

inline constexpr char kHttp2Preface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
inline constexpr std::size_t kHttp2PrefaceSize = 24;
inline constexpr std::size_t kHttp2FrameHeaderSize = 9;
// The largest frame a peer may send before we raise SETTINGS_MAX_FRAME_SIZE, which we never do.
inline constexpr std::size_t kHttp2DefaultMaxFrameSize = 16384;

enum class Http2FrameType : std::uint8_t {
    Data = 0,
    Headers = 1,
    Priority = 2,
    RstStream = 3,
    Settings = 4,
    PushPromise = 5,
    Ping = 6,
    GoAway = 7,
    WindowUpdate = 8,
    Continuation = 9,
};

namespace http2_flags {
inline constexpr std::uint8_t EndStream = 0x1;
inline constexpr std::uint8_t Ack = 0x1;
inline constexpr std::uint8_t EndHeaders = 0x4;
inline constexpr std::uint8_t Padded = 0x8;
inline constexpr std::uint8_t Priority = 0x20;
} // namespace http2_flags

namespace http2_settings {
inline constexpr std::uint16_t HeaderTableSize = 0x1;
inline constexpr std::uint16_t EnablePush = 0x2;
inline constexpr std::uint16_t MaxConcurrentStreams = 0x3;
inline constexpr std::uint16_t InitialWindowSize = 0x4;
inline constexpr std::uint16_t MaxFrameSize = 0x5;
} // namespace http2_settings

using Http2Settings = std::vector<std::pair<std::uint16_t, std::uint32_t>>;

struct Http2Frame {
    Http2FrameType type = Http2FrameType::Data;
    std::uint8_t flags = 0;
    std::uint32_t streamId = 0;
    std::vector<std::uint8_t> payload;

    bool operator==(const Http2Frame&) const = default;
};

struct Http2GoAway {
    std::uint32_t lastStreamId = 0;
    std::uint32_t errorCode = 0;
    std::string debug;
};

void appendHttp2Frame(std::vector<std::uint8_t>& out, const Http2Frame& frame);

Http2Frame http2SettingsFrame(const Http2Settings& settings);
Http2Frame http2SettingsAck();
Http2Frame http2WindowUpdate(std::uint32_t streamId, std::uint32_t increment);
Http2Frame http2Ping(std::span<const std::uint8_t, 8> opaque, bool ack);
Http2Frame http2GoAway(std::uint32_t lastStreamId, std::uint32_t errorCode);
Http2Frame http2RstStream(std::uint32_t streamId, std::uint32_t errorCode);
Http2Frame http2Data(std::uint32_t streamId, std::span<const std::uint8_t> data, bool endStream);
Http2Frame http2Headers(std::uint32_t streamId, std::span<const std::uint8_t> block, std::uint8_t flags);

// The payloads of the control frames, checked as the protocol requires (their stream, their
// size); a violation throws BridgeFailure "Http2ProtocolError".
Http2Settings parseHttp2Settings(const Http2Frame& frame);
std::uint32_t parseHttp2WindowUpdate(const Http2Frame& frame);
Http2GoAway parseHttp2GoAway(const Http2Frame& frame);
std::uint32_t parseHttp2RstStream(const Http2Frame& frame);
std::vector<std::uint8_t> parseHttp2Ping(const Http2Frame& frame);
// The application bytes of a DATA frame, its padding removed.
std::span<const std::uint8_t> http2DataBytes(const Http2Frame& frame);

// Cuts the peer's byte stream into frames.
class Http2FrameReader {
public:
    explicit Http2FrameReader(std::size_t maxFrameSize = kHttp2DefaultMaxFrameSize) : maxFrameSize_(maxFrameSize) {}
    void feed(std::span<const std::uint8_t> bytes);
    // The next whole frame or nothing; a frame larger than allowed throws "Http2ProtocolError".
    std::optional<Http2Frame> next();
    std::size_t buffered() const { return buffer_.size() - consumed_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t consumed_ = 0;
    std::size_t maxFrameSize_;
};

} // namespace bridge::remote
