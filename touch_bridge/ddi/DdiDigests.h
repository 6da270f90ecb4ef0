#pragma once
// The two digests of a bundle file: SHA-256 and the Git blob identifier (SHA-1 of "blob <size>\0"
// and the bytes, with the size the caller expects rather than the size found on disk).
#include "platform/crypto.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace bridge::ddi {

std::string toHex(std::span<const std::uint8_t> bytes);

// Both digests of one stream, fed as it arrives.
class DdiStreamDigests {
public:
    explicit DdiStreamDigests(std::int64_t expectedSize);
    void update(std::span<const std::uint8_t> bytes);
    // Lowercase hex; empty when the provider failed.
    std::string sha256Hex();
    std::string gitBlobHex();

private:
    platform::crypto::Sha256 sha256_;
    platform::crypto::Sha1 blob_;
};

// Throw std::system_error when the file cannot be read.
std::string sha256File(const std::filesystem::path& path);
std::string gitBlobSha1File(const std::filesystem::path& path, std::int64_t expectedSize);

} // namespace bridge::ddi
