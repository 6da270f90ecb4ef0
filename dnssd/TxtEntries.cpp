#include "TxtEntries.h"

#include "text/Unicode.h"

#include <algorithm>

namespace dnssd {
namespace {

std::string validUtf8OrEmpty(std::string_view text)
{
    return text::utf8ToUtf16(text).has_value() ? std::string(text) : std::string();
}

} // namespace

TxtEntries parseTxtBytes(const std::uint8_t* bytes, std::size_t length)
{
    TxtEntries entries;
    if (bytes == nullptr)
        return entries;
    std::size_t offset = 0;
    while (offset < length) {
        const std::size_t size = bytes[offset];
        if (size > length - offset - 1)
            break;
        const std::string_view entry(reinterpret_cast<const char*>(bytes + offset + 1), size);
        offset += 1 + size;
        const auto equals = entry.find('=');
        std::string key = validUtf8OrEmpty(entry.substr(0, equals));
        if (key.empty())
            continue;
        std::string value = equals == std::string_view::npos ? std::string() : validUtf8OrEmpty(entry.substr(equals + 1));
        entries.emplace_back(std::move(key), std::move(value));
    }
    return entries;
}

void setTxtEntry(TxtEntries& entries, std::string_view key, std::string_view value)
{
    auto existing = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == key; });
    if (existing != entries.end())
        existing->second = std::string(value);
    else
        entries.emplace_back(std::string(key), std::string(value));
}

} // namespace dnssd
