#include "ddi/DdiRejection.h"

#include "BridgeLog.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"

#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

namespace bridge::ddi {
namespace fs = std::filesystem;

namespace {

std::string sha256Text(std::string_view text)
{
    const auto digest = platform::crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return digest ? toHex(*digest) : std::string();
}

std::string valueText(const plist::Value& values, std::string_view key)
{
    const plist::Value* value = values.find(key);
    if (value == nullptr)
        return {};
    switch (value->kind()) {
    case plist::Value::String:
    case plist::Value::Data: return value->text();
    case plist::Value::Integer: return std::to_string(value->integer());
    case plist::Value::Boolean: return value->boolean() ? "True" : "False";
    default: return {};
    }
}

double wallSecondsNow()
{
    const auto now = platform::systemClock().wallNow().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

std::vector<std::string> blobsOf(const DdiAssets& assets)
{
    std::vector<std::string> blobs;
    for (const PersonalizedDdiAsset& asset : assets)
        blobs.push_back(asset.blob_id);
    return blobs;
}

} // namespace

bool isRecordedRejectionCode(std::string_view code)
{
    return code == "developer_image_tss_rejected" || code == "developer_image_bundle_invalid"
        || code == "developer_image_download_incompatible";
}

std::optional<std::string> ddiRejectionScope(std::string_view udid, const plist::Value& values)
{
    if (udid.empty())
        return std::nullopt;
    std::string device(udid);
    device.erase(std::remove(device.begin(), device.end(), '-'), device.end());
    std::transform(device.begin(), device.end(), device.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::array<std::string, 3> parts{device, valueText(values, "ProductVersion"), valueText(values, "BuildVersion")};
    std::string array = "[";
    for (std::size_t i = 0; i < parts.size(); ++i)
        array += (i ? ", " : "") + nlohmann::json(parts[i]).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    array += "]";
    return sha256Text(array);
}

std::optional<std::string> ddiRejectionScope(const LockdownValueSource& lockdown)
{
    const plist::Value values = lockdown.allValues();
    return ddiRejectionScope(lockdown.udid(), values.kind() == plist::Value::Dictionary ? values : plist::Value());
}

fs::path ddiRejectionPath(const fs::path& directory, std::string_view scope)
{
    return directory / (".tavrin-ddi-rejected-" + sha256Text(scope) + ".json");
}

DdiRejection DdiRejectionRecords::read(const std::optional<std::string>& scope) const
{
    if (!scope)
        return {};
    try {
        const fs::path root = DdiCache::contentRoot(cache_.directory());
        fs::path file = ddiRejectionPath(root, *scope);
        std::error_code error;
        if (!fs::exists(file, error))
            file = root / ".tavrin-ddi-rejected.json";
        const auto record = nlohmann::json::parse(readSmallFile(file, 65536));
        const auto assets = cache_.readMetadata(root);
        if (!record.is_object() || !assets)
            return {};
        double createdAt = 0;
        if (record.contains("created_at") && record["created_at"].is_number())
            createdAt = record["created_at"].get<double>();
        const double age = wallSecondsNow() - createdAt;
        if (!record.contains("scope") || record["scope"] != *scope || !(age >= 0 && age < lifetime_.count()))
            return {};
        if (!record.contains("blobs") || record["blobs"] != nlohmann::json(blobsOf(*assets)))
            return {};
        if (!record.contains("code") || !record["code"].is_string()
            || !isRecordedRejectionCode(record["code"].get<std::string>()))
            return {};
        return {blobsOf(*assets), record["code"].get<std::string>()};
    } catch (const std::exception&) {
        return {};
    }
}

void DdiRejectionRecords::record(const DdiBundlePaths& bundle, std::string_view code,
                                 const std::optional<std::string>& scope) const
{
    if (!scope || !isRecordedRejectionCode(code))
        return;
    const fs::path directory = bundle[0].parent_path();
    const fs::path cacheDirectory = cache_.directory();
    const bool inCache = directory == cacheDirectory || directory.parent_path() == cacheDirectory / "bundles";
    if (!inCache || bundle != bundlePathsIn(directory))
        return;
    const auto assets = cache_.readMetadata(directory);
    if (!assets)
        return;
    fs::path temporary;
    try {
        temporary = directory / (".ddi-rejected-" + randomHex(8) + ".tmp");
        // Python-compatible separators (", " and ": "), keys in the record's own order.
        std::string text = "{\"blobs\": [";
        const auto blobs = blobsOf(*assets);
        for (std::size_t i = 0; i < blobs.size(); ++i)
            text += (i ? ", " : "") + nlohmann::json(blobs[i]).dump();
        char createdAt[64];
        std::snprintf(createdAt, sizeof createdAt, "%.6f", wallSecondsNow());
        text += "], \"code\": " + nlohmann::json(std::string(code)).dump() + ", \"scope\": "
            + nlohmann::json(*scope).dump(-1, ' ', true) + ", \"created_at\": " + createdAt + "}";
        writeFileAtomically(ddiRejectionPath(directory, *scope), temporary, text);
    } catch (const std::exception&) {
        removeQuietly(temporary);
        log::warning("Unable to record the rejected cached DDI.");
    }
}

} // namespace bridge::ddi
