/*
 * Infers a log line's level and category from the wording of its message, cleans the text so that
 * it fits on one line, and picks the log file. inferCategory sends its token through
 * sanitizeCategory, and levelName puts words to the numbers inferLevel returns. Nothing is kept
 * between calls.
 */
#include "log/LogLineFormat.h"

#include "platform/environment.h"
#include "platform/paths.h"

namespace diagnostics {
namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view word)
{
    return text.find(word) != std::string_view::npos;
}

// Windows measured the variable in UTF-16 units; count them from the UTF-8 form.
std::size_t utf16Units(std::string_view utf8)
{
    std::size_t units = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) == 0x80)
            continue;
        // A lead byte from 0xF0 up starts a four-byte sequence, which needs a surrogate pair in
        // UTF-16; shorter sequences take one unit.
        units += (byte >= 0xF0) ? 2 : 1;
    }
    return units;
}

} // namespace

std::uint32_t inferLevel(std::string_view message)
{
    // The first match wins, so "diagnostic upload failed" is level 1, not 4.
    if (startsWith(message, "diagnostic "))
        return 1;
    if (startsWith(message, "error ") || startsWith(message, "ERROR "))
        return 4;
    // The leading space demands a word before it: "open failed" is level 4, but "failed to open"
    // falls through to 2.
    if (contains(message, " failed") || contains(message, " exception"))
        return 4;
    if (contains(message, " rejected") || contains(message, " dropped") || contains(message, " unavailable"))
        return 3;
    return 2;
}

std::string inferCategory(std::string_view message)
{
    std::string_view token = message.substr(0, message.find_first_of(" :"));
    if (token == "ui_event" || token == "action" || token == "diagnostic")
        return "ui";
    if (token.empty())
        return "general";
    // "net_open: ok" gives the token "net_open" and the category "net"; a token that starts with
    // an underscore leaves nothing and becomes "general".
    return sanitizeCategory(token.substr(0, token.find('_')), "general");
}

std::string sanitizeCategory(std::string_view token, std::string_view fallback)
{
    std::string result;
    for (char c : token) {
        if (result.size() >= kMaxCategoryBytes)
            break;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_';
        // Bytes are replaced singly, so a two-byte UTF-8 letter becomes two underscores.
        result += keep ? c : '_';
    }
    return result.empty() ? std::string(fallback) : result;
}

std::string sanitizeMessage(std::string_view message)
{
    const bool truncated = message.size() > kMaxMessageBytes;
    // The cut counts bytes and can split a UTF-8 character. The marker is added afterwards, so a
    // truncated result is longer than kMaxMessageBytes.
    const std::string_view kept = message.substr(0, kMaxMessageBytes);
    std::string result(kept);
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
        else if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    if (truncated)
        result += "...<truncated>";
    return result;
}

std::string_view levelName(std::uint32_t level)
{
    switch (level) {
    case 0: return "TRACE";
    case 1: return "DEBUG";
    case 3: return "WARN";
    case 4: return "ERROR";
    default: return "INFO";
    }
}

LogTarget logPath()
{
    LogTarget target;
    const auto configured = platform::env::get("TAVRIN_LOG_FILE");
    // An empty or overlong value still sets custom, although the path then falls back to the
    // temporary folder.
    target.custom = configured.has_value();
    if (configured && !configured->empty() && utf16Units(*configured) < 32768)
        target.path = *configured;
    else
        target.path = platform::paths::temporaryDirectory() / "Tavrin-capture.log";
    return target;
}

std::uint64_t threadHash(std::uint32_t threadId)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i) {
        // Shifting takes the low byte first whatever the host's byte order: 0x01020304 feeds 04,
        // 03, 02, 01.
        hash ^= (threadId >> (8 * i)) & 0xFFu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace diagnostics
