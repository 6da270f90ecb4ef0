#pragma once
// The machine's own host name (the kernel's UTS name).
#include <optional>
#include <string>

namespace platform {

// Nothing when the name cannot be read or is empty.
std::optional<std::string> hostName();

} // namespace platform
