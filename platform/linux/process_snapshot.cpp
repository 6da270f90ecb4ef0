#include "platform/process_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace platform {
namespace {

std::optional<std::uint32_t> parsePid(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

// The fourth field of /proc/<pid>/stat; the task name before it may hold blanks and ')'.
std::optional<std::uint32_t> parentOf(const std::string& procDir)
{
    const int fd = ::open((procDir + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (length <= 0)
        return std::nullopt;
    const std::string stat(buffer, static_cast<std::size_t>(length));
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size())
        return std::nullopt;
    const std::string_view rest = std::string_view(stat).substr(close + 4); // ") S "
    const auto blank = rest.find(' ');
    std::uint32_t parent = 0;
    const auto field = rest.substr(0, blank);
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parent);
    if (error != std::errc())
        return std::nullopt;
    return parent;
}

std::string executableNameOf(const std::string& procDir)
{
    char target[4096];
    const ssize_t length = ::readlink((procDir + "/exe").c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return {};
    std::string_view path(target, static_cast<std::size_t>(length));
    constexpr std::string_view deletedMark = " (deleted)";
    if (path.ends_with(deletedMark))
        path.remove_suffix(deletedMark.size());
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::optional<std::vector<ProcessEntry>> processSnapshot()
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    std::vector<ProcessEntry> entries;
    while (const dirent* entry = ::readdir(proc)) {
        const auto pid = parsePid(entry->d_name);
        if (!pid)
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        const auto parent = parentOf(dir);
        if (!parent)
            continue; // ended while we looked
        entries.push_back({*pid, *parent, executableNameOf(dir)});
    }
    ::closedir(proc);
    return entries;
}

} // namespace platform
