#include "ddi/PersonalizedDdiFetcher.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>

namespace bridge::ddi {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kPhases[] = {"direct", "proxy", "mirror"};

std::vector<std::string> blobsOf(const DdiAssets& assets)
{
    std::vector<std::string> blobs;
    for (const PersonalizedDdiAsset& asset : assets)
        blobs.push_back(asset.blob_id);
    return blobs;
}

std::string cut(std::string_view text, std::size_t codePoints)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == codePoints)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// Removes a folder tree when the scope ends.
struct RemoveTreeOnExit {
    const fs::path& path;
    ~RemoveTreeOnExit() { removeTreeQuietly(path); }
};

} // namespace

// The state of one bundle download: the sources of each phase in their current order, the phase
// budgets, and whether the mirrors have been ranked.
struct DdiDownloadPlan {
    std::map<std::string, DdiSources> phases;
    std::map<std::string, std::optional<Clock::duration>> budgets;
    bool mirrorsRanked = false;
};

void raiseDdiDownloadFailure(const PersonalizedDdiAsset& asset, const std::vector<std::exception_ptr>& failures)
{
    const bool allRateLimited = !failures.empty()
        && std::all_of(failures.begin(), failures.end(),
                       [](const auto& f) { return prerequisiteCode(f) == "developer_image_download_rate_limited"; });
    if (allRateLimited)
        failDdi("developer_image_download_rate_limited",
                "All Personalized DDI download sources are rate-limited. Configure TAVRIN_GITHUB_TOKEN or retry later.",
                failures.back());
    const bool integrity = std::any_of(failures.begin(), failures.end(),
                                       [](const auto& f) { return prerequisiteCode(f) == "developer_image_download_integrity_failed"; });
    std::string details;
    const std::size_t first = failures.size() > 4 ? failures.size() - 4 : 0;
    for (std::size_t i = first; i < failures.size(); ++i)
        details += (i > first ? "; " : "") + cut(failureText(failures[i]), 150);
    failDdi(integrity ? "developer_image_download_integrity_failed" : "developer_image_download_failed",
            "No verified source could provide " + asset.local_name + ". " + details,
            failures.empty() ? nullptr : failures.back());
}

PersonalizedDdiFetcher::PersonalizedDdiFetcher(DdiNetwork network, DdiCache cache)
    : network_(std::move(network)), cache_(std::move(cache))
{
}

std::optional<DdiAssets> PersonalizedDdiFetcher::pinnedSet() const
{
    if (cache_.expectedBuild() != kPinnedBuild || network_.settings.pinnedAssets.size() != 3)
        return std::nullopt;
    return network_.settings.pinnedAssets;
}

DdiBundlePaths PersonalizedDdiFetcher::fetchAutomatic(const DdiFetchRequest& request)
{
    const CancelCheck cancelCheck = [cancelled = request.cancelled] {
        if (cancelled != nullptr && cancelled->load())
            failDdi("developer_image_download_cancelled", "DDI download was cancelled before cache publication.");
    };
    cancelCheck();
    const SteadyTime deadline = Clock::now() + network_.limits.ddiDownload;
    bool force = request.forceRefresh;
    std::vector<std::string> rejected = request.rejectedBlobs;
    std::optional<std::string> recordCode;

    const auto cached = cache_.validBundle();
    if (cached && !force) {
        const DdiRejection record = DdiRejectionRecords(cache_, network_.limits.ddiRejectionLifetime).read(request.rejectionScope);
        if (!record.blobs.empty()) {
            rejected = record.blobs;
            recordCode = record.code;
            force = true;
        }
    }
    if (cached && !force)
        return *cached;

    const auto pinned = pinnedSet();
    const std::string& reference = network_.configuredReference;
    DdiAssets assets;
    if (pinned && !force && reference == network_.settings.pinnedRevision) {
        assets = *pinned;
    } else {
        const std::string asked = force && reference == network_.settings.pinnedRevision ? "main" : reference;
        try {
            assets = resolveGithubAssets(asked, std::min(deadline, Clock::now() + network_.limits.ddiMetadata), cancelCheck);
        } catch (const BridgePrerequisiteError& failure) {
            if (!pinned || failure.code() == "developer_image_download_cancelled")
                throw;
            log::info("DDI metadata unavailable; using the pinned compatible revision.");
            assets = *pinned;
        }
    }
    cancelCheck();
    const auto recordedCode = [&recordCode](const BridgePrerequisiteError& failure) {
        if (failure.code() == "developer_image_no_new_candidate" && recordCode)
            throw BridgePrerequisiteError(*recordCode, failure.what(), failure.cause());
    };
    try {
        return downloadBundle(assets, request.onDownloadStarted, cancelCheck, rejected, deadline);
    } catch (const BridgePrerequisiteError& failure) {
        recordedCode(failure);
        if (failure.code() != "developer_image_download_incompatible" || !pinned || assets == *pinned)
            throw;
    }
    log::info("Remote DDI build is incompatible; falling back to the pinned compatible revision.");
    try {
        return downloadBundle(*pinned, request.onDownloadStarted, cancelCheck, rejected, deadline);
    } catch (const BridgePrerequisiteError& failure) {
        recordedCode(failure);
        throw;
    }
}

DdiBundlePaths PersonalizedDdiFetcher::downloadBundle(const DdiAssets& assets,
                                                      const std::function<void()>& onDownloadStarted,
                                                      const CancelCheck& cancelCheck,
                                                      const std::vector<std::string>& rejectedBlobs,
                                                      SteadyTime deadline)
{
    const std::function<void()> check = [&cancelCheck, deadline] {
        cancelCheck();
        if (Clock::now() >= deadline)
            failDdi("developer_image_download_timeout", "DDI download time budget expired.");
    };
    check();
    if (!rejectedBlobs.empty() && rejectedBlobs == blobsOf(assets))
        failDdi("developer_image_no_new_candidate",
                "No different compatible DDI is available; the rejected image was not retried.");
    log::info(fmt::format("Resolved Personalized DDI from GitHub ref={} revision={} build={}",
                          network_.configuredReference, assets.empty() ? "" : assets.front().revision,
                          cache_.expectedBuild()));
    fs::path staging;
    const RemoveTreeOnExit removeStaging{staging};
    try {
        const fs::path parent = cache_.directory().parent_path();
        fs::create_directories(parent);
        do {
            staging = parent / ("tavrin-ddi-" + randomHex(8));
        } while (!fs::create_directory(staging));
        fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);

        DdiDownloadPlan plan;
        const DdiSources sources = personalizedDdiDownloadSources(network_.settings);
        if (sources.empty())
            failDdi("developer_image_download_failed", "No Personalized DDI download sources are available.");
        for (const auto& source : sources)
            plan.phases[sourcePhase(source)].push_back(source);
        plan.budgets["direct"] = network_.limits.ddiPhaseBudget;
        plan.budgets["proxy"] = network_.limits.ddiPhaseBudget;
        plan.budgets["mirror"] = std::nullopt;
        try {
            if (onDownloadStarted)
                onDownloadStarted();
        } catch (const std::exception& failure) {
            log::warning(fmt::format("Unable to report Personalized DDI download status: {}", failure.what()));
        }

        // The manifest first: an incompatible bundle is refused before the large image moves.
        for (const std::string_view name : {kBundleLocalNames[1], kBundleLocalNames[0], kBundleLocalNames[2]}) {
            const auto asset = std::find_if(assets.begin(), assets.end(), [&](const auto& a) { return a.local_name == name; });
            if (asset == assets.end())
                failDdi("developer_image_download_incompatible", "GitHub DDI metadata is missing " + std::string(name) + ".");
            downloadOneFile(*asset, staging, plan, check, cancelCheck, deadline);
            if (name == kManifestName) {
                const auto manifest = readManifest(staging / kManifestName);
                if (!manifest)
                    failDdi("developer_image_download_incompatible", "Downloaded DDI manifest is invalid.");
                if (manifestVersionOf(*manifest) != cache_.expectedBuild())
                    failDdi("developer_image_download_incompatible", "Downloaded DDI manifest does not match this runtime.");
            }
        }

        DdiAssets verified;
        for (const std::string_view name : kBundleLocalNames) {
            PersonalizedDdiAsset asset = *std::find_if(assets.begin(), assets.end(), [&](const auto& a) { return a.local_name == name; });
            asset.sha256 = sha256File(staging / asset.local_name);
            verified.push_back(std::move(asset));
        }
        const auto manifest = readManifest(staging / kManifestName);
        if (!manifest)
            failDdi("developer_image_download_incompatible", "Downloaded Personalized DDI BuildManifest.plist is invalid.");
        if (manifestVersionOf(*manifest) != cache_.expectedBuild())
            failDdi("developer_image_download_incompatible",
                    "Downloaded Personalized DDI BuildManifest.plist does not match the build the device services expect ("
                        + cache_.expectedBuild() + ").");
        cache_.writeMetadata(staging, verified);
        check();
        if (!cache_.validBundle(staging))
            failDdi("developer_image_download_failed", "The downloaded Personalized DDI failed final cache verification.");
        return cache_.publish(staging, check);
    } catch (const std::system_error&) {
        failDdi("developer_image_cache_failed", "Unable to prepare the DDI cache; check disk space and write access.",
                std::current_exception());
    }
}

void PersonalizedDdiFetcher::downloadOneFile(const PersonalizedDdiAsset& asset, const fs::path& staging,
                                             DdiDownloadPlan& plan, const std::function<void()>& check,
                                             const CancelCheck& cancelCheck, SteadyTime deadline)
{
    const fs::path partial = staging / (asset.local_name + ".download");
    const fs::path target = staging / asset.local_name;
    std::vector<std::exception_ptr> failures;
    for (const char* phase : kPhases) {
        DdiSources& list = plan.phases[phase];
        if (std::string_view(phase) == "mirror" && !plan.mirrorsRanked && !list.empty()) {
            plan.mirrorsRanked = true;
            const auto window = std::min(network_.limits.ddiThroughputWindow,
                                         std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()));
            const auto measured = measureDdiSources(
                list, [network = network_, asset](const PersonalizedDdiDownloadSource& source) {
                    return probePersonalizedDdiSource(network, source, asset);
                }, window);
            DdiSources ranked;
            for (const auto& [source, throughput] : measured)
                ranked.push_back(source);
            for (const auto& source : list)
                if (std::find(ranked.begin(), ranked.end(), source) == ranked.end())
                    ranked.push_back(source);
            log::info(fmt::format("Personalized DDI mirrors tested and ranked by throughput: {}/{}", measured.size(), list.size()));
            list = std::move(ranked);
        }
        auto& budget = plan.budgets[phase];
        for (std::size_t index = 0; index < list.size(); ++index) {
            const PersonalizedDdiDownloadSource source = list[index];
            check();
            if (budget && *budget <= Clock::duration::zero())
                break;
            removeQuietly(partial);
            log::info(fmt::format("DDI source attempt asset={} phase={} source={}", asset.local_name, phase, source.name));
            const auto started = Clock::now();
            try {
                downloadPersonalizedDdiAsset(network_, source, asset, partial,
                                             std::min(deadline, started + network_.limits.ddiSourceAttempt), cancelCheck);
            } catch (const BridgePrerequisiteError& failure) {
                if (budget)
                    *budget -= Clock::now() - started;
                check();
                if (failure.code() == "developer_image_cache_failed")
                    throw;
                failures.push_back(std::current_exception());
                log::info(fmt::format("Personalized DDI source failed: asset={} phase={} source={} code={}",
                                      asset.local_name, phase, source.name, failure.code()));
                continue;
            }
            if (budget)
                *budget -= Clock::now() - started;
            check();
            fs::rename(partial, target);
            log::info(fmt::format("Downloaded verified Personalized DDI asset {} from {}", asset.local_name, source.name));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
            list.insert(list.begin(), source);
            return;
        }
    }
    raiseDdiDownloadFailure(asset, failures);
}

nlohmann::json PersonalizedDdiFetcher::githubRequestJson(const std::string& url, const std::optional<std::string>& proxy,
                                                         SteadyTime deadline, const CancelCheck& cancelCheck)
{
    class JsonReceiver : public HttpReceiver {
    public:
        JsonReceiver(const CancelCheck& cancelCheck, SteadyTime deadline) : cancelCheck_(cancelCheck), deadline_(deadline) {}
        void onHead(const HttpResponseHead& head) override
        {
            if (isRateLimited(head))
                failDdi("developer_image_download_rate_limited",
                        "GitHub API rate limit exhausted while resolving the Personalized DDI.");
            if (head.status != 200)
                failDdi("developer_image_download_failed", fmt::format("GitHub API returned HTTP {}.", head.status));
        }
        bool onBody(std::span<const std::uint8_t> piece) override
        {
            if (body.size() + piece.size() > kMetadataLimitBytes)
                throw HttpTransportError("MetadataTooLarge", "DDI metadata exceeds size limit");
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return true;
        }
        void check() override
        {
            cancelCheck_();
            if (Clock::now() >= deadline_)
                failDdi("developer_image_download_timeout", "DDI metadata time budget expired.");
        }
        std::string body;

    private:
        const CancelCheck& cancelCheck_;
        SteadyTime deadline_;
    } receiver(cancelCheck, deadline);
    receiver.check();
    const auto remaining = std::max<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(100));
    HttpRequest request;
    request.url = url;
    request.headers = ddiApiHeaders();
    request.proxy = proxy;
    request.connectTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(network_.limits.ddiConnect, remaining));
    request.readTimeout = request.connectTimeout;
    request.readSize = kSmallReadBytes;
    request.caFile = network_.settings.caFile;
    try {
        httpGet(request, receiver);
        return nlohmann::json::parse(receiver.body);
    } catch (const BridgePrerequisiteError&) {
        throw;
    } catch (const std::exception&) {
        failDdi("developer_image_download_failed",
                "Unable to resolve Personalized DDI metadata from GitHub: " + failureTypeName(std::current_exception()) + ".",
                std::current_exception());
    }
}

nlohmann::json PersonalizedDdiFetcher::githubRequestWithProxyFallback(const std::string& url, SteadyTime deadline,
                                                                      const CancelCheck& cancelCheck)
{
    std::exception_ptr direct;
    try {
        return githubRequestJson(url, std::nullopt, deadline, cancelCheck);
    } catch (const BridgePrerequisiteError& failure) {
        if (failure.code() == "developer_image_download_cancelled")
            throw;
        direct = std::current_exception();
    }
    for (const std::string& proxy : localProxyCandidates()) {
        cancelCheck();
        if (Clock::now() >= deadline)
            std::rethrow_exception(direct);
        try {
            auto answer = githubRequestJson(url, proxy, deadline, cancelCheck);
            log::info("GitHub DDI metadata request succeeded through configured proxy");
            return answer;
        } catch (const BridgePrerequisiteError& failure) {
            if (failure.code() == "developer_image_download_cancelled")
                throw;
        }
    }
    std::rethrow_exception(direct);
}

DdiAssets PersonalizedDdiFetcher::resolveGithubAssets(const std::string& reference, SteadyTime deadline,
                                                      const CancelCheck& cancelCheck)
{
    const auto commit = githubRequestWithProxyFallback(ddiApiUrl(network_.settings, "commits/" + percentEncode(reference, "")),
                                                       deadline, cancelCheck);
    const std::string revision = ddiRevisionFromCommit(commit);
    const auto listing = githubRequestWithProxyFallback(
        ddiApiUrl(network_.settings, "contents/" + std::string(kRepositoryFolder) + "?ref=" + revision), deadline, cancelCheck);
    return githubAssetsFromListing(listing, revision);
}

std::string ddiRevisionFromCommit(const nlohmann::json& commit)
{
    if (!commit.is_object() || !commit.contains("sha") || !commit["sha"].is_string()
        || !isLowerHex(commit["sha"].get<std::string>(), 40))
        failDdi("developer_image_download_failed", "GitHub did not return a valid DDI commit revision.");
    return commit["sha"].get<std::string>();
}

DdiAssets githubAssetsFromListing(const nlohmann::json& listing, const std::string& revision)
{
    if (!listing.is_array())
        failDdi("developer_image_download_incompatible", "GitHub DDI directory response is not a file list.");
    std::map<std::string, nlohmann::json> byName;
    for (const auto& item : listing)
        if (item.is_object() && item.contains("name") && item["name"].is_string())
            byName[item["name"].get<std::string>()] = item;
    DdiAssets assets;
    for (std::size_t i = 0; i < kBundleLocalNames.size(); ++i) {
        const std::string upstream(kBundleUpstreamNames[i]);
        const auto found = byName.find(upstream);
        const bool usable = found != byName.end() && found->second.contains("size")
            && found->second["size"].is_number_integer() && found->second["size"].get<std::int64_t>() > 0
            && found->second.contains("sha") && found->second["sha"].is_string()
            && isLowerHex(found->second["sha"].get<std::string>(), 40);
        if (!usable)
            failDdi("developer_image_download_incompatible", "GitHub DDI metadata is missing " + upstream + ".");
        assets.push_back({std::string(kBundleLocalNames[i]), upstream, found->second["sha"].get<std::string>(),
                          found->second["size"].get<std::int64_t>(), std::nullopt, revision});
    }
    return assets;
}

} // namespace bridge::ddi
