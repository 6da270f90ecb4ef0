#pragma once
#include <string>
#include <string_view>

namespace transport {

// Strict UTF-8 to UTF-16; a text with any invalid sequence becomes "<invalid UTF-8>".
std::u16string utf8ToWide(std::string_view text);

} // namespace transport
