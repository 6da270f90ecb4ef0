#pragma once
// The system's lockdown folder of pair records (/var/lib/lockdown) replaced, for this process
// and the programs it starts, by a folder of the test's own: the process enters a mount
// namespace of its own and binds the folder over it. Needs root; call before any thread starts.
#include <filesystem>

namespace tavrin::test {

inline constexpr char kSystemLockdownFolder[] = "/var/lib/lockdown";

bool enterPrivateLockdownFolder(const std::filesystem::path& folder);
bool hasPrivateLockdownFolder();

} // namespace tavrin::test
