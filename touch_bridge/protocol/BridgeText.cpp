#include "protocol/BridgeText.h"

#include "text/Unicode.h"

namespace bridge {
namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matchesAt(std::string_view text, std::size_t at, std::string_view needle)
{
    for (std::size_t index = 0; index < needle.size(); ++index) {
        if (lowerAscii(text[at + index]) != lowerAscii(needle[index]))
            return false;
    }
    return true;
}

} // namespace

std::string cutCodePoints(std::string_view text, std::size_t maxCodePoints)
{
    std::string_view rest = text;
    for (std::size_t count = 0; count < maxCodePoints && !rest.empty(); ++count) {
        if (!text::takeUtf8CodePoint(rest))
            rest.remove_prefix(1);
    }
    return std::string(text.substr(0, text.size() - rest.size()));
}

std::string maskUdid(std::string_view text, std::string_view udid)
{
    if (udid.empty())
        return std::string(text);
    std::string masked;
    masked.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.size() - at >= udid.size() && matchesAt(text, at, udid)) {
            masked += MaskedDevice;
            at += udid.size();
        } else {
            masked += text[at++];
        }
    }
    return masked;
}

} // namespace bridge
