#pragma once
// Files that must survive a crash before they become visible: written to a new file, forced to
// disk, then moved into place by one rename, so readers see the old or the new file and never a
// torn one. A rename replaces a file that others hold open (they keep reading the old one).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace platform::durable_file {

// A file created exclusively (it must not exist yet) and written from the start. While it grows,
// the system is asked to start writing back every MiB, so the final force to disk finds
// little left to wait for (a download's network time and its disk time overlap).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::error_code createExclusive(const std::filesystem::path& path);
    // Writes every byte (short writes are continued).
    std::error_code write(std::span<const std::byte> bytes);
    // Forces the contents to disk and closes the file.
    std::error_code syncAndClose();
    bool isOpen() const { return descriptor_ >= 0; }

private:
    static constexpr std::uint64_t WritebackStep = 1024 * 1024;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t writebackStarted_ = 0;
};

// Writes `bytes` to the new file `path`, forces it to disk and closes it.
std::error_code writeNewFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
// Moves `from` over `to`, replacing a file `to` that exists.
std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Moves the folder `from` to `to` only when nothing of that name exists (std::errc::file_exists
// otherwise).
std::error_code moveFolderIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to);
// Forces a folder's entries (a rename into it) to disk.
std::error_code syncFolder(const std::filesystem::path& folder);

} // namespace platform::durable_file
