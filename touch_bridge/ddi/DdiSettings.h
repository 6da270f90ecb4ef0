#pragma once
// Where the bundle comes from: the repository, its API and raw-content hosts, the mirror prefixes
// and the pinned revision with its digests. They live in "ddi_sources.json" beside the program;
// without that file there are no download sources and no pinned set.
#include "ddi/CryptexPins.h"
#include "ddi/PersonalizedDdiAsset.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bridge::ddi {

inline constexpr std::string_view kRepositoryFolder = "PersonalizedImages/Xcode_iOS_DDI_Personalized";

inline constexpr std::string_view kDefaultSigningServer = "https://gs.apple.com/TSS/controller?action=2";

struct DdiSettings {
    std::string owner;
    std::string repository;
    std::string apiHost;   // host[:port] of the REST API
    std::string rawHost;   // host[:port] of the raw-content endpoint
    std::vector<std::string> mirrors; // "https://<host>/" prefixes, in list order
    std::string pinnedRevision;
    DdiAssets pinnedAssets; // bundle order; empty when none are configured
    std::filesystem::path caFile; // extra trust anchors; empty for the system's alone
    // Where personalization tickets are asked for ("signing_server").
    std::string signingServer = std::string(kDefaultSigningServer);
    // The cryptex image's pins ("cryptex"), at the pinned revision; sizes only when not configured.
    CryptexPins cryptex;

    bool hasRepository() const { return !owner.empty() && !repository.empty() && !apiHost.empty() && !rawHost.empty(); }
};

// Reads the settings; a missing or malformed file gives empty settings (nothing is configured).
DdiSettings loadDdiSettings(const std::filesystem::path& file);
std::filesystem::path defaultDdiSettingsFile();

// TAVRIN_DDI_GITHUB_REF trimmed, else the pinned revision.
std::string configuredDdiReference(const DdiSettings& settings);

std::string trimmed(std::string_view text);

} // namespace bridge::ddi
