#pragma once
// The computer's own name as the network knows it.
#include <optional>
#include <string>

namespace platform {

// The host name as the kernel holds it (per UTS namespace), or nothing when it cannot be read
// or is empty.
std::optional<std::string> hostName();

} // namespace platform
