// The rule both ends apply to a MediaPlay URL before it crosses the pipe.
#include "HubProtocol.h"

#include "platform/url.h"
#include "text/Unicode.h"

namespace hub {
namespace {

bool isHexDigit(std::uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

bool isPlayableMediaUrl(std::span<const std::uint8_t> url)
{
    if (url.empty() || url.size() > kMaxMediaUrlBytes)
        return false;
    const std::string_view urlText(reinterpret_cast<const char*>(url.data()), url.size());
    const auto decoded = text::utf8ToUtf16(urlText);
    if (!decoded || decoded->empty() || decoded->size() > kMaxMediaUrlBytes)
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
    const auto parts = platform::url::crack(urlText);
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

} // namespace hub
