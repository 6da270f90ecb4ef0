#pragma once
// One rule for comparing device serials wherever they come from (usbmux, USB descriptors,
// device instance ids): trailing NUL padding and surrounding white space do not count, a
// 24-character serial gets its hyphen after the eighth character, and case is ignored.
#include <string>
#include <string_view>

namespace transport {

std::string normalizeSerial(std::string_view serial);
// True when both normal forms are non-empty and equal; an empty serial matches nothing.
bool serialsMatch(std::string_view a, std::string_view b);

} // namespace transport
