#pragma once
// How the phone's lockdown errors become the bridge's failure kinds.
#include <exception>
#include <string>
#include <string_view>

namespace bridge::services {

// The failure for a reply that carries "Error": a DeviceFailure for the errors the bridge tells
// apart, a "LockdownError" for every other one.
std::exception_ptr lockdownFailure(std::string_view request, std::string_view error);

} // namespace bridge::services
