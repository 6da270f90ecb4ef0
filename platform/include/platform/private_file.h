#pragma once
// Small per-user files that only their owner may read: a folder of mode 0700 and files of mode
// 0600 inside it, created so that two processes racing for the same file never both write it.
#include <filesystem>
#include <span>
#include <system_error>

namespace platform::private_file {

// Creates `folder` (and missing parents) and leaves it with mode 0700. A folder that is a link or
// belongs to another user is refused with std::errc::permission_denied.
std::error_code ensureFolder(const std::filesystem::path& folder);

// Creates `file` with mode 0600 and writes `bytes`, only when no file of that name exists:
// std::errc::file_exists when one does (it is left untouched). A partly written file is removed.
std::error_code createExclusive(const std::filesystem::path& file, std::span<const char> bytes);

} // namespace platform::private_file
