#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::private_file {
namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

} // namespace

std::error_code ensureFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path() && folder.parent_path() != folder)
        std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return error;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return lastError();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return lastError();
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::make_error_code(std::errc::permission_denied);
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return lastError();
    return {};
}

std::error_code createExclusive(const std::filesystem::path& file, std::span<const char> bytes)
{
    // Written whole under a private name first, then linked to its own name: link() fails when
    // the name exists, so a racing reader sees either no file or the complete one.
    std::filesystem::path staging = file;
    staging += ".partial-" + std::to_string(::getpid());
    const int handle = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0)
        return lastError();
    std::error_code error;
    std::size_t written = 0;
    while (!error && written < bytes.size()) {
        const ssize_t n = ::write(handle, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        else
            written += static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(handle) != 0)
        error = lastError();
    if (::close(handle) != 0 && !error)
        error = lastError();
    if (!error && ::link(staging.c_str(), file.c_str()) != 0)
        error = lastError();
    ::unlink(staging.c_str());
    return error;
}

} // namespace platform::private_file
