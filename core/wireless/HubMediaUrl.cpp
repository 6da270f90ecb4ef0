// The rule both ends apply to a MediaPlay URL before it crosses the pipe.
#include "HubProtocol.h"

#include "platform/url.h"

#include <optional>

namespace hub {
namespace {

// UTF-16 units of strictly valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// nothing for any invalid sequence.
std::optional<std::size_t> strictUtf16Length(std::span<const std::uint8_t> bytes)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t low = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++units;
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, low = 0x80, value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, low = 0x800, value = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, low = 0x10000, value = lead & 0x07u;
        } else {
            return std::nullopt;
        }
        if (bytes.size() - i < length)
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        units += value >= 0x10000 ? 2 : 1;
        i += length;
    }
    return units;
}

bool isHexDigit(std::uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

bool isPlayableMediaUrl(std::span<const std::uint8_t> url)
{
    if (url.empty() || url.size() > kMaxMediaUrlBytes)
        return false;
    const auto units = strictUtf16Length(url);
    if (!units || *units == 0 || *units > kMaxMediaUrlBytes)
        return false;
    // Every byte of a multi-byte sequence is 0x80 or above, so these byte tests are the unit
    // tests of the decoded text.
    for (std::size_t i = 0; i < url.size(); ++i) {
        const std::uint8_t c = url[i];
        if (c < 33 || c == 127 || c == '\\')
            return false;
        if (c == '%' && (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])))
            return false;
    }
    const auto parts = platform::url::crack(std::string_view(reinterpret_cast<const char*>(url.data()), url.size()));
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

} // namespace hub
