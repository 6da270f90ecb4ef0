#pragma once
// One file of the three-file personalized developer disk image bundle, and the bundle's order.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge::ddi {

struct PersonalizedDdiAsset {
    std::string local_name;
    std::string upstream_name;
    std::string blob_id;               // Git blob identifier, 40 lowercase hex digits
    std::int64_t size = 0;
    std::optional<std::string> sha256; // unknown for assets named by the repository's API
    std::string revision;              // repository revision, or empty

    friend bool operator==(const PersonalizedDdiAsset&, const PersonalizedDdiAsset&) = default;
};

using DdiAssets = std::vector<PersonalizedDdiAsset>;
using DdiBundlePaths = std::array<std::filesystem::path, 3>;

// The bundle order: image, build manifest, trust cache.
inline constexpr std::array<std::string_view, 3> kBundleLocalNames{"Image.dmg", "BuildManifest.plist",
                                                                   "Image.trustcache"};
inline constexpr std::array<std::string_view, 3> kBundleUpstreamNames{"Image.dmg", "BuildManifest.plist",
                                                                      "Image.dmg.trustcache"};
inline constexpr std::string_view kManifestName = "BuildManifest.plist";

// The build whose bundle the bridge carries pinned digests for.
inline constexpr std::string_view kPinnedBuild = "27A5228h";

inline constexpr std::size_t kChunkBytes = 131072;
inline constexpr std::size_t kSmallReadBytes = 65536;
inline constexpr std::size_t kProbeBytes = 262144;
inline constexpr std::size_t kMetadataLimitBytes = 4194304;

bool isLowerHex(std::string_view text, std::size_t length);

} // namespace bridge::ddi
