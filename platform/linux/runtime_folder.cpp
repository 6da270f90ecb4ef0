#include "platform/runtime_folder.h"

#include "platform/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform::runtime {
namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";
constexpr std::string_view kLocalPrefix = "Local\\";

std::filesystem::path folderLocation()
{
    if (auto base = env::get("XDG_RUNTIME_DIR"); base && !base->empty())
        return std::filesystem::path(*base) / "tavrin";
    return "/tmp/tavrin-" + std::to_string(::geteuid());
}

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

} // namespace

std::filesystem::path folder(std::error_code& error)
{
    error.clear();
    const std::filesystem::path path = folderLocation();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error.assign(errno, std::generic_category());
        return {};
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        error.assign(errno, std::generic_category());
        return {};
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        error.assign(errno, std::generic_category());
        return {};
    }
    return path;
}

std::filesystem::path objectPath(std::string_view windowsName, std::error_code& error)
{
    std::string_view name;
    if (windowsName.starts_with(kPipePrefix))
        name = windowsName.substr(kPipePrefix.size());
    else if (windowsName.starts_with(kLocalPrefix))
        name = windowsName.substr(kLocalPrefix.size());
    if (!isPlainFileName(name)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    auto base = folder(error);
    if (error)
        return {};
    return base / std::string(name);
}

} // namespace platform::runtime
