#pragma once
// A cancelled operation ends with asio's "operation aborted" error; these name that outcome so
// the bridge can tell a cancellation from a failure.
#include <exception>

namespace bridge {

bool isCancellation(const std::exception_ptr& failure);
[[noreturn]] void throwCancelled();

} // namespace bridge
