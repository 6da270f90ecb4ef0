#pragma once
// DTX messages, the framing of the phone's instruments and test-manager services: a 32-byte
// message header (magic 0x1F3D5B79, fragment index and count, payload length, identifier,
// conversation index, channel, whether a reply is expected), then a 16-byte payload header
// (message type, auxiliary length, total length), the auxiliary argument list and the payload
// (a keyed archive: the selector or the return value). All fields little-endian.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bridge::wda {

inline constexpr std::uint32_t kDtxMagic = 0x1F3D5B79;
inline constexpr std::size_t kDtxHeaderBytes = 32;
inline constexpr std::size_t kMaxDtxMessageBytes = 67108864;

// One auxiliary argument: a 32-bit or 64-bit integer, or an archived object's bytes.
using DtxArgument = std::variant<std::uint32_t, std::int64_t, std::string>;

struct DtxMessage {
    std::uint32_t identifier = 0;
    std::uint32_t conversation = 0;
    std::int32_t channel = 0;
    bool expectsReply = false;
    std::uint32_t type = 2; // 2: a method call with arguments; 0 and 3: replies
    std::vector<DtxArgument> arguments;
    std::string payload;
    bool operator==(const DtxMessage&) const = default;
};

// One whole message, in a single fragment.
std::string encodeDtx(const DtxMessage& message);

// Messages as the bytes arrive, fragments joined; a broken frame fails with "DtxProtocolError".
class DtxReader {
public:
    void feed(std::string_view bytes);
    std::optional<DtxMessage> next();

private:
    bool takeFragment();

    std::string pending_;
    std::deque<DtxMessage> ready_;
    // The message whose fragments are still arriving: its header fields and bytes so far.
    std::optional<DtxMessage> partial_;
    std::uint16_t fragmentsLeft_ = 0;
    std::string partialBytes_;
};

// The auxiliary list and payload of a message body (payload header included).
DtxMessage decodeDtxBody(std::string_view body, const DtxMessage& header);

} // namespace bridge::wda
