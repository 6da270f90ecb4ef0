#pragma once
// Small file helpers of the cache: bounded reads, atomic replacement, random names, clean-up.
#include <cstddef>
#include <filesystem>
#include <string>

namespace bridge::ddi {

// The whole file; throws std::system_error when it cannot be read or exceeds `limit`.
std::string readSmallFile(const std::filesystem::path& path, std::size_t limit);
// Writes `text` to `temporary` (forced to disk) and renames it over `target`; the temporary file
// is gone on every way out. Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                         const std::string& text);
// Lowercase hex of `bytes` random bytes.
std::string randomHex(std::size_t bytes);
void removeQuietly(const std::filesystem::path& path);
void removeTreeQuietly(const std::filesystem::path& path);

// Removes the file its path names when the scope ends, unless the path was cleared.
class RemoveOnExit {
public:
    explicit RemoveOnExit(const std::filesystem::path& path) : path_(path) {}
    ~RemoveOnExit() { removeQuietly(path_); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    const std::filesystem::path& path_;
};

} // namespace bridge::ddi
