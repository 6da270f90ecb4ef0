// The one codec of the hub pipe: header byte form, text fields, header checks and framing.
#include "HubProtocol.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace hub {
namespace {

// The packed struct is the wire layout only on a little-endian machine; every target of this
// product is one.
static_assert(std::endian::native == std::endian::little);

bool isHubToHostType(std::uint16_t type)
{
    return type == static_cast<std::uint16_t>(HubMessageType::PlaybackState)
        || type == static_cast<std::uint16_t>(HubMessageType::MediaStopRequest);
}

} // namespace

// Clears the whole struct first, so fields the caller does not set go out as zeros and not as
// leftover stack bytes.
HubMessageHeader makeHeader(HubMessageType type, std::uint32_t payloadLength)
{
    HubMessageHeader header;
    std::memset(&header, 0, sizeof header);
    header.magic = kMagic;
    header.version = kVersion;
    header.type = static_cast<std::uint16_t>(type);
    header.payloadLength = payloadLength;
    return header;
}

void encodeHeader(const HubMessageHeader& header, std::span<std::uint8_t, kHeaderSize> out)
{
    std::memcpy(out.data(), &header, kHeaderSize);
}

HubMessageHeader decodeHeader(std::span<const std::uint8_t, kHeaderSize> in)
{
    HubMessageHeader header;
    std::memcpy(&header, in.data(), kHeaderSize);
    return header;
}

// Cuts the text by bytes so that a terminator always fits: ten characters into an 8-byte field
// keep seven plus the zero. The rest of the field is zeroed, so no part of a longer earlier text
// remains.
void setText(std::span<char> field, std::string_view text)
{
    if (field.empty())
        return;
    // An empty field has returned already, so the subtraction cannot wrap. The length test below
    // keeps memcpy away from the null pointer an empty view may hold.
    const std::size_t length = std::min(text.size(), field.size() - 1);
    if (length > 0)
        std::memcpy(field.data(), text.data(), length);
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(length), field.end(), '\0');
}

// A field with no terminator is read to its full length and never past it. The view points into
// the field, so it is valid only as long as the field is.
std::string_view readText(std::span<const char> field)
{
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

bool hasValidMagicAndVersion(const HubMessageHeader& header)
{
    return header.magic == kMagic && header.version == kVersion;
}

// The length limit lets a reader bound its payload buffer before allocating. The message type is
// not checked here.
bool isAcceptableHeaderFromHost(const HubMessageHeader& header)
{
    return hasValidMagicAndVersion(header) && header.payloadLength <= kMaxHubPayload;
}

// Stricter than the other direction: only the two hub message types pass, and they carry no
// payload, so the header is the entire message.
bool isAcceptableHeaderFromHub(const HubMessageHeader& header)
{
    return hasValidMagicAndVersion(header) && header.payloadLength == 0 && isHubToHostType(header.type);
}

// The channel may take fewer bytes than offered, so the loop advances by what was really written.
// Zero or a negative result ends it, and a count above the chunk is refused because it would move
// the span past its end. Empty input succeeds without touching the channel.
bool writeAll(ByteChannel& channel, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const std::size_t chunk = std::min(bytes.size(), kMaxTransferChunk);
        const long written = channel.writeSome(bytes.data(), chunk);
        if (written <= 0 || static_cast<std::size_t>(written) > chunk)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// On false, part of `out` may already be filled and those bytes are gone from the stream, so the
// caller cannot simply retry.
bool readExact(ByteChannel& channel, std::span<std::uint8_t> out)
{
    while (!out.empty()) {
        const std::size_t chunk = std::min(out.size(), kMaxTransferChunk);
        const long received = channel.readSome(out.data(), chunk);
        if (received <= 0 || static_cast<std::size_t>(received) > chunk)
            return false;
        out = out.subspan(static_cast<std::size_t>(received));
    }
    return true;
}

bool writeMessage(ByteChannel& channel, const HubMessageHeader& header, std::span<const std::uint8_t> payload)
{
    if (payload.size() != header.payloadLength)
        return false; // the reader would lose its place in the stream
    std::uint8_t bytes[kHeaderSize];
    encodeHeader(header, std::span<std::uint8_t, kHeaderSize>(bytes));
    // Two separate writes form one message. Concurrent writers on a channel must therefore be kept
    // apart by the caller, or their headers and payloads would mix.
    return writeAll(channel, bytes) && writeAll(channel, payload);
}

// Only moves bytes: the caller must still apply the acceptance check for its direction before
// trusting the length. `header` is left unchanged on failure.
bool readHeader(ByteChannel& channel, HubMessageHeader& header)
{
    std::uint8_t bytes[kHeaderSize];
    if (!readExact(channel, bytes))
        return false;
    header = decodeHeader(std::span<const std::uint8_t, kHeaderSize>(bytes));
    return true;
}

} // namespace hub
