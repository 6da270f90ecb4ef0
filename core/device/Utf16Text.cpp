/*
 * Converts UTF-8 to UTF-16, with a fixed placeholder for invalid input.
 */
#include "device/Utf16Text.h"

#include "text/Unicode.h"

namespace transport {

std::u16string utf8ToWide(std::string_view text)
{
    return text::utf8ToUtf16(text).value_or(u"<invalid UTF-8>");
}

} // namespace transport
