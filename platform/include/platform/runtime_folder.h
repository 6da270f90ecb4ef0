#pragma once
// The private per-user folder that holds the project's named pipes, named events and lock files,
// and the one mapping from a Windows object name to its place there. Every process of the
// product maps names through objectPath(), so both ends of a pipe meet at the same path.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform::runtime {

// $XDG_RUNTIME_DIR/tavrin, or /tmp/tavrin-<uid> when XDG_RUNTIME_DIR is unset or empty. Created
// with mode 0700 when missing; a folder that is a link, belongs to another user or lets others in
// is refused (empty path and the error), since whoever controls it could impersonate our pipes.
std::filesystem::path folder(std::error_code& error);

// "\\.\pipe\X" and "Local\X" become "<folder>/X". Any other form, or an X that is empty, ".",
// "..", holds a "/" or a NUL, gives an empty path and std::errc::invalid_argument.
std::filesystem::path objectPath(std::string_view windowsName, std::error_code& error);

} // namespace platform::runtime
