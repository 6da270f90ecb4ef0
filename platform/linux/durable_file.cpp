#include "platform/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform::durable_file {
namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

} // namespace

OutputFile::~OutputFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::error_code OutputFile::createExclusive(const std::filesystem::path& path)
{
    if (descriptor_ >= 0)
        return std::make_error_code(std::errc::device_or_resource_busy);
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return descriptor_ < 0 ? lastError() : std::error_code{};
}

std::error_code OutputFile::write(std::span<const std::byte> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        written += static_cast<std::size_t>(count);
    }
    size_ += bytes.size();
    if (size_ - writebackStarted_ >= WritebackStep) {
        // Only a hint to start writing what is there: errors surface at the fsync.
        (void)::sync_file_range(descriptor_, static_cast<off_t>(writebackStarted_),
                                static_cast<off_t>(size_ - writebackStarted_), SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = size_;
    }
    return {};
}

std::error_code OutputFile::syncAndClose()
{
    std::error_code error;
    if (::fsync(descriptor_) != 0)
        error = lastError();
    // A close that fails after a good fsync still means the data may be lost (NFS reports late).
    if (::close(descriptor_) != 0 && !error)
        error = lastError();
    descriptor_ = -1;
    return error;
}

std::error_code writeNewFile(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    OutputFile file;
    if (auto error = file.createExclusive(path))
        return error;
    if (auto error = file.write(bytes))
        return error;
    return file.syncAndClose();
}

std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : lastError();
}

std::error_code moveFolderIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
        ? std::error_code{}
        : lastError();
}

std::error_code syncFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    std::error_code error;
    if (::fsync(descriptor) != 0)
        error = lastError();
    ::close(descriptor);
    return error;
}

} // namespace platform::durable_file
