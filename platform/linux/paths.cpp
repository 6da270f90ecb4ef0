#include "platform/paths.h"

#include "platform/environment.h"

#include <dlfcn.h>
#include <string_view>
#include <unistd.h>
#include <system_error>

namespace platform::paths {

std::filesystem::path temporaryDirectory()
{
    if (auto tmp = env::get("TMPDIR"); tmp && !tmp->empty()) {
        std::error_code error;
        if (std::filesystem::is_directory(*tmp, error))
            return *tmp;
    }
    return "/tmp";
}

std::filesystem::path userDataDirectory()
{
    if (auto data = env::get("XDG_DATA_HOME"); data && std::filesystem::path(*data).is_absolute())
        return *data;
    if (auto home = env::get("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / ".local" / "share";
    return {};
}

std::filesystem::path userCacheDirectory()
{
    if (auto cache = env::get("XDG_CACHE_HOME"); cache && std::filesystem::path(*cache).is_absolute())
        return *cache;
    if (auto home = env::get("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / ".cache";
    return {};
}

std::filesystem::path executablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path executableDirectory()
{
    return executablePath().parent_path();
}

std::filesystem::path moduleDirectory(const void* addressInModule)
{
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr)
        return executableDirectory();
    std::error_code error;
    auto path = std::filesystem::canonical(info.dli_fname, error);
    if (error)
        path = std::filesystem::absolute(info.dli_fname, error);
    return path.parent_path();
}

std::filesystem::path findExecutable(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    const std::string searchPath = env::get("PATH").value_or(std::string());
    std::string_view rest = searchPath;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry is the current folder, as POSIX shells read it.
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : std::string(folder)) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

} // namespace platform::paths
