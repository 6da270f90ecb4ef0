#pragma once
// A phone's identity as the WebDriverAgent backend compares it: a UDID or settings key trimmed of
// surrounding white space, every '-' removed, upper-cased.
#include <string>
#include <string_view>

namespace bridge::wda {

std::string identity(std::string_view text);

} // namespace bridge::wda
