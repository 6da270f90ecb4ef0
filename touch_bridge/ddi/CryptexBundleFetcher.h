#pragma once
// Finding a verified cryptex bundle: the folder beside the program when it validates, else the
// per-user cache, completed from the public developer-disk-image repository. Each file is
// streamed into a ".part" file of its own, counted and hashed as it arrives, and renamed over
// the cached file only when its size and SHA-256 are the pinned ones. Blocking: runs on a worker
// thread.
#include "BridgeLimits.h"
#include "ddi/DdiSettings.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace bridge::ddi {

struct CryptexFetch {
    DdiSettings settings;
    BridgeLimits limits;
    std::filesystem::path besideProgram; // cryptexFolderBesideProgram()
    std::filesystem::path cacheFolder;   // cryptexCacheFolder(settings.cryptex)
};

// The raw-content URL, then the REST API's, of one bundle file at the pinned revision.
std::vector<std::string> cryptexFileUrls(const DdiSettings& settings, const std::string& file);

// A folder holding a validated bundle. Throws "developer_image_download_timeout",
// "developer_image_download_failed" or "developer_image_bundle_invalid".
std::filesystem::path fetch_cryptex_bundle(const CryptexFetch& fetch, const std::atomic<bool>& cancelled);

} // namespace bridge::ddi
