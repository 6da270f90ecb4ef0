#pragma once
// Well-known folders of the running process.
#include <filesystem>
#include <string>

namespace platform::paths {

// The system's temporary folder ($TMPDIR when it names a folder, else /tmp).
std::filesystem::path temporaryDirectory();
// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share
// (from $HOME); empty when neither is known.
std::filesystem::path userDataDirectory();
// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty
// when neither is known.
std::filesystem::path userCacheDirectory();
// The running executable and its folder.
std::filesystem::path executablePath();
std::filesystem::path executableDirectory();
// The folder of the shared object (or executable) that contains `addressInModule`.
std::filesystem::path moduleDirectory(const void* addressInModule);

// The first executable regular file called `name` in the folders of $PATH, as a shell would find
// it; empty when there is none. The launcher never searches: callers that mean "the program of
// that name on the search path" look it up here first.
std::filesystem::path findExecutable(const std::string& name);

} // namespace platform::paths
