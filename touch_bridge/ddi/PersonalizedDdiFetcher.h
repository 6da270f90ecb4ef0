#pragma once
// Decides which bundle to fetch (cache, pinned set, repository metadata, rejected bundles),
// downloads it source by source within its time budgets, and publishes it to the cache. Runs
// synchronously on a worker thread; the cancel flag is read at every check, so an abandoned fetch
// ends within one network read or time-out and never publishes afterwards.
#include "ddi/DdiCache.h"
#include "ddi/DdiRejection.h"
#include "ddi/DdiTransfer.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bridge::ddi {

struct DdiFetchRequest {
    std::function<void()> onDownloadStarted;
    const std::atomic<bool>* cancelled = nullptr;
    bool forceRefresh = false;
    std::vector<std::string> rejectedBlobs;
    std::optional<std::string> rejectionScope;
};

// The revision a commit answer of the REST API names (40 lower-case hex digits); throws
// "developer_image_download_failed" otherwise.
std::string ddiRevisionFromCommit(const nlohmann::json& commit);
// The three assets of the contents listing of the bundle folder at `revision`; throws
// "developer_image_download_incompatible" when it is not a usable file list.
DdiAssets githubAssetsFromListing(const nlohmann::json& listing, const std::string& revision);

// The failure of one file after every source failed.
[[noreturn]] void raiseDdiDownloadFailure(const PersonalizedDdiAsset& asset, const std::vector<std::exception_ptr>& failures);

class PersonalizedDdiFetcher {
public:
    PersonalizedDdiFetcher(DdiNetwork network, DdiCache cache);

    DdiBundlePaths fetchAutomatic(const DdiFetchRequest& request);

    DdiBundlePaths downloadBundle(const DdiAssets& assets, const std::function<void()>& onDownloadStarted,
                                  const CancelCheck& cancelCheck, const std::vector<std::string>& rejectedBlobs,
                                  SteadyTime deadline);
    DdiAssets resolveGithubAssets(const std::string& reference, SteadyTime deadline, const CancelCheck& cancelCheck);
    nlohmann::json githubRequestJson(const std::string& url, const std::optional<std::string>& proxy,
                                     SteadyTime deadline, const CancelCheck& cancelCheck);
    nlohmann::json githubRequestWithProxyFallback(const std::string& url, SteadyTime deadline,
                                                  const CancelCheck& cancelCheck);

    // The pinned set, when the expected build is the pinned one and the settings carry it.
    std::optional<DdiAssets> pinnedSet() const;
    const DdiNetwork& network() const { return network_; }
    const DdiCache& cache() const { return cache_; }

private:
    void downloadOneFile(const PersonalizedDdiAsset& asset, const std::filesystem::path& staging,
                         struct DdiDownloadPlan& plan, const std::function<void()>& check,
                         const CancelCheck& cancelCheck, SteadyTime deadline);

    DdiNetwork network_;
    DdiCache cache_;
};

} // namespace bridge::ddi
