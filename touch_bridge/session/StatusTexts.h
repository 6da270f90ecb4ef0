#pragma once
// The fixed messages of the session's status codes; a code without one is its own message.
#include <string>
#include <string_view>

namespace bridge {

std::string statusMessage(std::string_view code, bool wireless);

} // namespace bridge
