#pragma once
// What the session's developer-image preparation needs from outside the phone: its limits, the
// signing server, the automatic fetch and the rejection records (both run on worker threads).
#include "BridgeLimits.h"
#include "ddi/CryptexService.h"
#include "ddi/PersonalizedDdiFetcher.h"
#include "ddi/TicketRequest.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bridge::ddi {

// A bundle the preparation may mount, with where it came from: "bundled" (--ddi-dir),
// "environment" (TAVRIN_DDI_DIR) or "github" (the automatic fetch).
struct DdiCandidate {
    DdiBundlePaths bundle;
    std::string tag;
};

struct DeveloperImageEnvironment {
    BridgeLimits limits;
    SigningServer signingServer;
    // The automatic fetch; runs on a worker thread.
    std::function<DdiBundlePaths(const DdiFetchRequest&)> fetch;
    // Remembers that the phone of `scope` refused `bundle` with `code`; runs on a worker thread.
    std::function<void(const DdiBundlePaths& bundle, const std::string& code, const std::optional<std::string>& scope)>
        recordRejection;
    // The cryptex image of an iOS 27 phone: a folder with a validated bundle (runs on a worker
    // thread), and the phone's cryptex service; without one the cryptex image is not offered.
    std::function<std::filesystem::path(const std::atomic<bool>& cancelled)> fetchCryptexBundle;
    std::shared_ptr<CryptexClient> cryptex;
};

// The program's: settings beside the program, the per-user cache and the real network.
std::shared_ptr<DeveloperImageEnvironment> systemDeveloperImageEnvironment(const BridgeLimits& limits = {});

} // namespace bridge::ddi
