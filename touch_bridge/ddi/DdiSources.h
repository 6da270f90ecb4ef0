#pragma once
// The places a bundle file can come from, in the order they are tried: the raw-content endpoint
// and the REST API directly, the same two through each proxy configured on the computer, then the
// mirrors. A source's phase (direct, proxy, mirror) decides its time budget.
#include "ddi/DdiSettings.h"
#include "ddi/PersonalizedDdiAsset.h"

#include <optional>
#include <string>
#include <vector>

namespace bridge::ddi {

struct PersonalizedDdiDownloadSource {
    std::string name;
    std::string kind; // "raw", "api" or "mirror"
    std::string prefix;
    std::optional<std::string> proxy;

    friend bool operator==(const PersonalizedDdiDownloadSource&, const PersonalizedDdiDownloadSource&) = default;
};
using DdiSources = std::vector<PersonalizedDdiDownloadSource>;

// TAVRIN_GITHUB_PROXY, HTTPS_PROXY, HTTP_PROXY, ALL_PROXY: trimmed, "DIRECT", other schemes,
// host-less values and repeats left out.
std::vector<std::string> localProxyCandidates();
DdiSources personalizedDdiDownloadSources(const DdiSettings& settings);
std::string sourcePhase(const PersonalizedDdiDownloadSource& source);
// The token is read from the environment at each call and never kept.
std::vector<std::string> ddiSourceHeaders(const PersonalizedDdiDownloadSource& source);
std::vector<std::string> ddiApiHeaders();
std::string ddiAssetUrl(const DdiSettings& settings, const std::string& configuredReference,
                        const PersonalizedDdiDownloadSource& source, const PersonalizedDdiAsset& asset);
std::string ddiApiUrl(const DdiSettings& settings, std::string_view pathAfterRepository);

} // namespace bridge::ddi
