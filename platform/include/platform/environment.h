#pragma once
// The process environment, behind one lock. Nothing in the project calls getenv/setenv
// directly: a child gets an explicit copy through snapshot(), and threads that read while
// another writes see whole values.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::env {

using Block = std::vector<std::pair<std::string, std::string>>;

// The value of a variable, or nothing when it is not defined (an empty value is defined).
std::optional<std::string> get(std::string_view name);
// True when the variable is defined, even with an empty value.
bool isDefined(std::string_view name);
// False when the system refused (a name that is empty or holds "=", no memory).
bool set(std::string_view name, std::string_view value);
void unset(std::string_view name);
// Removes the variable only while it still holds `expected`; returns whether it did.
bool unsetIfEquals(std::string_view name, std::string_view expected);
// Every variable of the process, for handing an explicit environment to a child.
Block snapshot();

} // namespace platform::env
