#pragma once
// The per-user cache of downloaded bundles, shared by every bridge of the user without locks: each
// bundle is an immutable snapshot folder named after the SHA-256 of its metadata, and one pointer
// file, replaced by a single rename, selects the current one. Readers verify everything they use,
// so a broken or half-written cache only leads to a new download.
#include "ddi/PersonalizedDdiAsset.h"

#include "device/PropertyList.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace bridge::ddi {

inline constexpr std::string_view kMetadataFileName = ".tavrin-ddi.json";
inline constexpr std::string_view kPointerFileName = ".tavrin-ddi-current.json";

// The per-user folder the developer images are kept under: $LOCALAPPDATA when it is an absolute
// path, else the user's cache folder; empty when neither is known.
std::filesystem::path developerImageHome();

// "Xcode_iOS_DDI_Personalized" in the device-services client's per-user home folder:
// $LOCALAPPDATA when set, else the user's cache folder; empty when neither is known.
std::filesystem::path personalizedDdiCacheDirectory();

// The parsed build manifest, or nothing when it cannot be read or parsed.
std::optional<plist::Value> readManifest(const std::filesystem::path& manifest);
// Its "ProductBuildVersion" when it is a dictionary with a text build version.
std::optional<std::string> manifestVersionOf(const plist::Value& manifest);
// The "ProductBuildVersion" text of a build manifest, or nothing when it is unreadable, not a
// dictionary or has no text build version.
std::optional<std::string> manifestBuildVersion(const std::filesystem::path& manifest);

// Checks a bundle the operator supplies; throws BridgePrerequisiteError
// "developer_image_bundle_invalid".
DdiBundlePaths localPersonalizedDdiBundle(const std::filesystem::path& directory);

class DdiCache {
public:
    DdiCache(std::filesystem::path cacheDirectory, std::string expectedBuild);

    const std::filesystem::path& directory() const { return directory_; }
    const std::string& expectedBuild() const { return expectedBuild_; }

    // The snapshot a valid pointer in `directory` names, else `directory` itself.
    static std::filesystem::path contentRoot(const std::filesystem::path& directory);
    static bool isSnapshotName(std::string_view name);

    // The three assets in bundle order, or nothing for anything missing, malformed or of another
    // schema or build (read in `directory` itself, not through a pointer).
    std::optional<DdiAssets> readMetadata(const std::filesystem::path& directory) const;
    // Throws std::system_error.
    void writeMetadata(const std::filesystem::path& directory, const DdiAssets& assets) const;
    // The bundle under the content root of `directory`, when every size and digest matches.
    std::optional<DdiBundlePaths> validBundle(const std::filesystem::path& directory) const;
    std::optional<DdiBundlePaths> validBundle() const { return validBundle(directory_); }

    // Moves a verified staging folder into the cache and points at it. `checkCancelled` throws to
    // stop; its failure passes through unchanged, every other failure becomes
    // "developer_image_cache_failed".
    DdiBundlePaths publish(const std::filesystem::path& staging, const std::function<void()>& checkCancelled) const;

private:
    std::filesystem::path directory_;
    std::string expectedBuild_;
};

DdiBundlePaths bundlePathsIn(const std::filesystem::path& directory);

} // namespace bridge::ddi
