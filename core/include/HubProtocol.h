/*
 * The pipe protocol between the core's wireless receiver hub and Tavrin.WirelessHost.
 *
 * Every message is one 392-byte HubMessageHeader (packed, little-endian) followed by
 * payloadLength payload bytes; the same layout runs in both directions. Fields a message type
 * does not use are zero. Both deliverables use this one definition and the codec below it.
 */
#ifndef TAVRIN_HUB_PROTOCOL_H
#define TAVRIN_HUB_PROTOCOL_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#pragma pack(push, 1)
typedef struct HubMessageHeader {
    uint32_t magic;         /* 0x50414D49, the bytes "IMAP" */
    uint16_t version;       /* 8 */
    uint16_t type;          /* a HubMessageType */
    uint32_t payloadLength; /* payload bytes after the header */
    uint32_t width;         /* VideoFrame width; MirrorGeometry output width */
    uint32_t height;        /* VideoFrame height; MirrorGeometry output height */
    uint32_t pitchY;        /* VideoFrame Y row bytes; MirrorGeometry source width */
    uint32_t pitchU;        /* VideoFrame U row bytes; MirrorGeometry source height */
    uint32_t pitchV;
    uint32_t planeYBytes;
    uint32_t planeUBytes;
    uint32_t planeVBytes;
    uint32_t sampleRate;
    uint16_t channels;
    uint16_t bitsPerSample;
    uint64_t sequence;      /* host's enqueue number (1 first); 0 from the hub; never read */
    uint64_t commandId;     /* media command identifier, never 0 where used */
    double duration;        /* seconds */
    double position;        /* seconds */
    double rate;            /* 0 paused, 1 normal speed */
    double volume;          /* 0..1 */
    uint32_t flags;         /* mute flags, volume target, or mirror state */
    char deviceId[64];      /* NUL-terminated UTF-8; an unterminated field is read whole */
    char remoteName[128];
    char model[64];
    char osVersion[32];
} HubMessageHeader;
#pragma pack(pop)

#ifdef __cplusplus
#define HUB_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define HUB_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

HUB_STATIC_ASSERT(sizeof(HubMessageHeader) == 392, "HubMessageHeader is 392 bytes");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, magic) == 0, "magic");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, version) == 4, "version");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, type) == 6, "type");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, payloadLength) == 8, "payloadLength");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, width) == 12, "width");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, height) == 16, "height");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, pitchY) == 20, "pitchY");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, pitchU) == 24, "pitchU");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, pitchV) == 28, "pitchV");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, planeYBytes) == 32, "planeYBytes");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, planeUBytes) == 36, "planeUBytes");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, planeVBytes) == 40, "planeVBytes");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, sampleRate) == 44, "sampleRate");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, channels) == 48, "channels");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, bitsPerSample) == 50, "bitsPerSample");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, sequence) == 52, "sequence");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, commandId) == 60, "commandId");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, duration) == 68, "duration");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, position) == 76, "position");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, rate) == 84, "rate");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, volume) == 92, "volume");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, flags) == 100, "flags");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, deviceId) == 104, "deviceId");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, remoteName) == 168, "remoteName");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, model) == 296, "model");
HUB_STATIC_ASSERT(offsetof(HubMessageHeader, osVersion) == 360, "osVersion");

#ifdef __cplusplus
#include <span>
#include <string_view>

enum class HubMessageType : std::uint16_t {
    Ready = 1,
    ClientConnected = 2,
    ClientDisconnected = 3,
    VideoFrame = 4,
    AudioFrame = 5,
    HostLog = 6,
    DeviceMetadata = 7,
    MediaPlay = 8,
    MediaStop = 9,
    PlaybackState = 10,
    MediaPause = 11,
    MediaResume = 12,
    MediaSeek = 13,
    MediaStopRequest = 14,
    MediaVolume = 15,
    MirrorState = 16,
    MirrorGeometry = 17,
};

// Low byte of `flags` in MediaVolume.
enum HubVolumeTarget : std::uint32_t {
    Stream = 1, // the mirrored audio of the client named by deviceId
    Media = 2,  // the player of the media command stream
};

// Bits of `flags` in MediaPlay and MediaVolume: 0, 0x100 (unmute) or 0x300 (mute); 0x200 alone
// is invalid.
enum HubMuteFlags : std::uint32_t {
    MuteSpecified = 0x100,
    Muted = 0x200,
};

namespace hub {

inline constexpr std::uint32_t kMagic = 0x50414D49;
inline constexpr std::uint16_t kVersion = 8;
inline constexpr std::size_t kHeaderSize = sizeof(HubMessageHeader);
// No single read or write call carries more than this.
inline constexpr std::size_t kMaxTransferChunk = 1048576;
// The largest payload the hub reads.
inline constexpr std::uint32_t kMaxHubPayload = 67108864;
inline constexpr std::size_t kMaxMediaUrlBytes = 16384;
// Win32 error numbers the framing reports, so both sides log the same figures.
inline constexpr int kErrorBrokenPipe = 109;
inline constexpr int kErrorInvalidData = 13;

// A header of `type` with magic and version set and every other field zero.
HubMessageHeader makeHeader(HubMessageType type, std::uint32_t payloadLength = 0);

// Byte form of a header, independent of the host's byte order.
void encodeHeader(const HubMessageHeader& header, std::span<std::uint8_t, kHeaderSize> out);
HubMessageHeader decodeHeader(std::span<const std::uint8_t, kHeaderSize> in);

// A writer copies at most N-1 bytes and always ends the field with a NUL.
void setText(std::span<char> field, std::string_view text);
template <std::size_t N>
void setText(char (&field)[N], std::string_view text) { setText(std::span<char>(field, N), text); }
// A reader stops at the first NUL or at the end of the field.
std::string_view readText(std::span<const char> field);
template <std::size_t N>
std::string_view readText(const char (&field)[N]) { return readText(std::span<const char>(field, N)); }

bool hasValidMagicAndVersion(const HubMessageHeader& header);
// The hub's first check of what the host sent; the type is judged by the dispatcher.
bool isAcceptableHeaderFromHost(const HubMessageHeader& header);
// The host accepts only bare PlaybackState and MediaStopRequest headers.
bool isAcceptableHeaderFromHub(const HubMessageHeader& header);

// One end of a byte stream. Each call moves at most the given size and returns the bytes moved,
// 0 at end of data or a broken connection, or a negative number on failure.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    virtual long readSome(void* data, std::size_t size) = 0;
    virtual long writeSome(const void* data, std::size_t size) = 0;
};

// Writes everything, in calls of at most kMaxTransferChunk bytes; false when a call fails or
// writes nothing (a broken pipe).
bool writeAll(ByteChannel& channel, std::span<const std::uint8_t> bytes);
// Reads exactly out.size() bytes, in calls of at most kMaxTransferChunk; false when a call
// fails or returns 0 before then.
bool readExact(ByteChannel& channel, std::span<std::uint8_t> out);

// Refuses (writes nothing) when payload.size() differs from header.payloadLength.
bool writeMessage(ByteChannel& channel, const HubMessageHeader& header,
                  std::span<const std::uint8_t> payload = {});
bool readHeader(ByteChannel& channel, HubMessageHeader& header);

// The MediaPlay URL rule of both ends: 1..16384 bytes of valid UTF-8 (1..16384 UTF-16 units),
// no NUL, space, control character, DEL or backslash, every "%" followed by two hexadecimal
// digits, and the system's URL parser finds the scheme http or https and a host.
bool isPlayableMediaUrl(std::span<const std::uint8_t> url);

} // namespace hub
#endif /* __cplusplus */

#endif /* TAVRIN_HUB_PROTOCOL_H */
