/*
 * Formats the message for the base class first, then moves the operation name into its member.
 */
#include "transport/SocketError.h"

#include <fmt/format.h>

namespace transport {

SocketError::SocketError(std::string operation, std::int32_t code)
    : std::runtime_error(fmt::format("{} failed (Winsock {})", operation, code)),
      operation_(std::move(operation)),
      code_(code)
{
}

} // namespace transport
