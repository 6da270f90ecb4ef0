/*
 * Quotes command-line arguments through the platform layer and converts them between ASCII and
 * UTF-16.
 */
#include "transport/HelperCommandLine.h"

#include "platform/process.h"

namespace transport {

std::u16string quoteCommandLineArgument(std::u16string_view argument)
{
    return platform::process::quoteArgument(argument);
}

// Trailing NULs are cut off. A NUL followed by other text, or a non-ASCII byte, gives an empty
// result, the same as empty input.
std::u16string asciiToWide(std::string_view text)
{
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        if (text.find_first_not_of('\0', nul) != std::string_view::npos)
            return {};
        text = text.substr(0, nul);
    }
    std::u16string wide;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 128)
            return {};
        wide += static_cast<char16_t>(c);
    }
    return wide;
}

std::string narrowArgument(std::u16string_view text)
{
    std::string narrow;
    // Works per UTF-16 unit, so a surrogate pair becomes two question marks.
    for (const char16_t c : text)
        narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

} // namespace transport
