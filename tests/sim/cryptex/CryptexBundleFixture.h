#pragma once
// A cryptex bundle of our own making: an image of random bytes, the trust cache, information
// list and root hash, and a build manifest whose developer identity names each payload with its
// SHA-384; and the pins that accept exactly these files.
#include "ddi/CryptexPins.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace tavrin::sim {

inline constexpr std::int64_t kFixtureNonceDomain = 2;

struct CryptexFixtureOptions {
    std::size_t imageSize = 65536;
    std::string build = "27A5228h";
    // The revision the pins name.
    std::string revision = "0123456789abcdef0123456789abcdef01234567";
};

// Writes the five files into `folder` (created) and returns their pins.
bridge::ddi::CryptexPins writeCryptexBundle(const std::filesystem::path& folder, const CryptexFixtureOptions& options = {});

// The build manifest the fixture writes for the given payload files (their bytes by name).
std::string cryptexFixtureManifest(const std::string& build, const std::filesystem::path& folder);

// Rewrites a file of a bundle with `change` applied to its bytes (a planted fault).
void rewriteFile(const std::filesystem::path& file, const std::function<void(std::string&)>& change);

} // namespace tavrin::sim
