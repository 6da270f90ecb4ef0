#include "ddi/DdiCache.h"

#include "BridgeErrors.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"

#include "device/PropertyList.h"
#include "platform/crypto.h"
#include "platform/durable_file.h"
#include "platform/environment.h"
#include "platform/paths.h"

#include <nlohmann/json.hpp>

#include <array>
#include <system_error>

namespace bridge::ddi {
namespace fs = std::filesystem;

std::filesystem::path developerImageHome()
{
    if (auto local = platform::env::get("LOCALAPPDATA"); local && fs::path(*local).is_absolute())
        return *local;
    return platform::paths::userCacheDirectory();
}

std::filesystem::path personalizedDdiCacheDirectory()
{
    const fs::path home = developerImageHome();
    if (home.empty())
        return {};
    return home / "tavrin-device-services" / "Xcode_iOS_DDI_Personalized";
}

std::optional<plist::Value> readManifest(const fs::path& manifest)
{
    try {
        return plist::parse(readSmallFile(manifest, 64 * 1024 * 1024));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> manifestVersionOf(const plist::Value& manifest)
{
    if (manifest.kind() != plist::Value::Dictionary)
        return std::nullopt;
    const plist::Value* build = manifest.find("ProductBuildVersion");
    if (build == nullptr || build->kind() != plist::Value::String)
        return std::nullopt;
    return build->text();
}

std::optional<std::string> manifestBuildVersion(const fs::path& manifest)
{
    const auto parsed = readManifest(manifest);
    return parsed ? manifestVersionOf(*parsed) : std::nullopt;
}

DdiBundlePaths bundlePathsIn(const fs::path& directory)
{
    return {directory / kBundleLocalNames[0], directory / kBundleLocalNames[1], directory / kBundleLocalNames[2]};
}

DdiBundlePaths localPersonalizedDdiBundle(const fs::path& directory)
{
    const auto invalid = [](const std::string& message) {
        return BridgePrerequisiteError("developer_image_bundle_invalid", message);
    };
    fs::path root = directory;
    const std::string text = directory.string();
    if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
        if (auto home = platform::env::get("HOME"))
            root = fs::path(*home) / text.substr(std::min<std::size_t>(2, text.size()));
    }
    std::error_code error;
    if (!fs::is_directory(root, error))
        throw invalid("The supplied Personalized DDI directory does not exist.");
    DdiBundlePaths paths = bundlePathsIn(root);
    if (!fs::is_regular_file(paths[2], error) && fs::is_regular_file(root / "Image.dmg.trustcache", error))
        paths[2] = root / "Image.dmg.trustcache";
    std::string missing;
    for (const fs::path& path : paths) {
        std::error_code statError;
        const bool present = fs::is_regular_file(path, statError) && fs::file_size(path, statError) > 0 && !statError;
        if (!present)
            missing += (missing.empty() ? "" : ", ") + path.filename().string();
    }
    if (!missing.empty())
        throw invalid("The supplied Personalized DDI directory is missing non-empty files: " + missing);
    const auto manifest = readManifest(paths[1]);
    if (!manifest)
        throw invalid("The supplied Personalized DDI BuildManifest.plist is invalid.");
    if (!manifestVersionOf(*manifest))
        throw invalid("The supplied Personalized DDI BuildManifest.plist has no build version.");
    return paths;
}

DdiCache::DdiCache(fs::path cacheDirectory, std::string expectedBuild)
    : directory_(std::move(cacheDirectory)), expectedBuild_(std::move(expectedBuild))
{
}

bool DdiCache::isSnapshotName(std::string_view name)
{
    return (name.size() == 64 || name.size() == 97)
        && name.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

fs::path DdiCache::contentRoot(const fs::path& directory)
{
    try {
        const auto pointer = nlohmann::json::parse(readSmallFile(directory / kPointerFileName, 4096));
        if (pointer.is_object() && pointer.contains("directory") && pointer["directory"].is_string()) {
            const std::string name = pointer["directory"].get<std::string>();
            if (isSnapshotName(name))
                return directory / "bundles" / name;
        }
    } catch (const std::exception&) {
    }
    return directory;
}

std::optional<DdiAssets> DdiCache::readMetadata(const fs::path& directory) const
{
    try {
        const auto data = nlohmann::json::parse(readSmallFile(directory / kMetadataFileName, 1024 * 1024));
        if (!data.is_object() || !data.contains("schema") || !data["schema"].is_number_integer()
            || data["schema"].get<std::int64_t>() != 1 || !data.contains("build_id") || !data["build_id"].is_string()
            || data["build_id"].get<std::string>() != expectedBuild_ || !data.contains("assets")
            || !data["assets"].is_array() || data["assets"].size() != 3)
            return std::nullopt;
        std::string revision;
        if (data.contains("revision") && !data["revision"].is_null())
            revision = data["revision"].is_string() ? data["revision"].get<std::string>() : data["revision"].dump();
        std::array<std::optional<PersonalizedDdiAsset>, 3> ordered;
        for (const auto& item : data["assets"]) {
            if (!item.is_object())
                return std::nullopt;
            for (const char* key : {"local_name", "upstream_name", "blob_id", "sha256"})
                if (!item.contains(key) || !item[key].is_string())
                    return std::nullopt;
            if (!item.contains("size") || !item["size"].is_number_integer())
                return std::nullopt;
            PersonalizedDdiAsset asset{item["local_name"].get<std::string>(), item["upstream_name"].get<std::string>(),
                                       item["blob_id"].get<std::string>(), item["size"].get<std::int64_t>(),
                                       item["sha256"].get<std::string>(), revision};
            std::size_t position = 0;
            while (position < 3 && kBundleLocalNames[position] != asset.local_name)
                ++position;
            if (position == 3 || ordered[position])
                return std::nullopt;
            ordered[position] = std::move(asset);
        }
        return DdiAssets{*ordered[0], *ordered[1], *ordered[2]};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void DdiCache::writeMetadata(const fs::path& directory, const DdiAssets& assets) const
{
    nlohmann::json list = nlohmann::json::array();
    for (const PersonalizedDdiAsset& asset : assets)
        list.push_back({{"local_name", asset.local_name},
                        {"upstream_name", asset.upstream_name},
                        {"blob_id", asset.blob_id},
                        {"size", asset.size},
                        {"sha256", asset.sha256 ? nlohmann::json(*asset.sha256) : nlohmann::json()}});
    const nlohmann::json data{{"schema", 1},
                              {"build_id", expectedBuild_},
                              {"revision", assets.empty() ? std::string() : assets.front().revision},
                              {"assets", list}};
    writeFileAtomically(directory / kMetadataFileName, directory / ".tavrin-ddi.tmp", data.dump(2, ' ', true));
}

std::optional<DdiBundlePaths> DdiCache::validBundle(const fs::path& directory) const
{
    try {
        const fs::path root = contentRoot(directory);
        const auto assets = readMetadata(root);
        if (!assets)
            return std::nullopt;
        for (const PersonalizedDdiAsset& asset : *assets) {
            const fs::path file = root / asset.local_name;
            std::error_code error;
            const auto size = fs::file_size(file, error);
            if (error || !fs::is_regular_file(file) || static_cast<std::int64_t>(size) != asset.size)
                return std::nullopt;
            if (!asset.sha256 || asset.sha256->empty() || *asset.sha256 != sha256File(file))
                return std::nullopt;
            if (gitBlobSha1File(file, asset.size) != asset.blob_id)
                return std::nullopt;
        }
        if (manifestBuildVersion(root / kManifestName) != expectedBuild_)
            return std::nullopt;
        return bundlePathsIn(root);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DdiBundlePaths DdiCache::publish(const fs::path& staging, const std::function<void()>& checkCancelled) const
{
    const auto cacheFailure = [](const std::string& cause) {
        return BridgePrerequisiteError(
            "developer_image_cache_failed",
            "Unable to publish the verified DDI cache; check disk space and write access.",
            std::make_exception_ptr(std::runtime_error(cause)));
    };
    checkCancelled();
    fs::path pointerTemp;
    const RemoveOnExit removePointerTemp(pointerTemp);
    try {
        const fs::path bundles = directory_ / "bundles";
        fs::create_directories(bundles);
        std::string name = sha256File(staging / kMetadataFileName);
        std::error_code error;
        if (fs::exists(bundles / name, error) && !validBundle(bundles / name))
            name += "-" + randomHex(16);
        const fs::path snapshot = bundles / name;
        if (!fs::exists(snapshot, error)) {
            if (auto moveError = platform::durable_file::moveFolderIfAbsent(staging, snapshot)) {
                if (!validBundle(snapshot))
                    throw std::system_error(moveError, "DDI snapshot could not be placed");
            } else {
                platform::durable_file::syncFolder(bundles);
            }
        }
        if (!validBundle(snapshot))
            throw cacheFailure("DDI snapshot is not valid");
        checkCancelled();
        pointerTemp = directory_ / (".ddi-current-" + randomHex(8) + ".tmp");
        const std::string pointer = nlohmann::json{{"directory", name}}.dump();
        if (auto writeError = platform::durable_file::writeNewFile(pointerTemp, std::as_bytes(std::span(pointer))))
            throw std::system_error(writeError, "DDI pointer");
        checkCancelled();
        // Linux replaces a file that other bridges hold open, so one rename settles it.
        if (auto renameError = platform::durable_file::replace(pointerTemp, directory_ / kPointerFileName))
            throw std::system_error(renameError, "DDI pointer");
        pointerTemp.clear();
        platform::durable_file::syncFolder(directory_);
        return bundlePathsIn(snapshot);
    } catch (const std::system_error& failure) {
        throw cacheFailure(failure.what());
    }
}

} // namespace bridge::ddi
