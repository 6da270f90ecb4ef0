#include "platform/guid.h"

#include "platform/crypto.h"

#include <fmt/format.h>

namespace platform::guid {

std::optional<Guid> create()
{
    Guid guid{};
    if (!crypto::randomBytes(guid))
        return std::nullopt;
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40); // version 4 in Data3's high nibble
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80); // RFC 4122 variant
    return guid;
}

std::string toRegistryText(const Guid& g)
{
    // Data1..Data3 are little-endian integers in the Windows layout.
    return fmt::format("{{{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-"
                       "{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
                       g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                       g[15]);
}

std::string toHexText(const Guid& guid)
{
    std::string text;
    for (const char c : toRegistryText(guid))
        if (c != '{' && c != '}' && c != '-')
            text += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    return text;
}

} // namespace platform::guid
