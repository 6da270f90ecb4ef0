#pragma once
// Rejection records: a short-lived note, inside the rejected snapshot, that one phone (at one iOS
// version and build) refused the cached bundle, so the next attempt for that phone fetches a
// different bundle while other phones keep using the cached one.
#include "ddi/DdiCache.h"
#include "ddi/PersonalizedDdiAsset.h"

#include "device/PropertyList.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bridge::ddi {

// What the rejection scope needs of a connected lockdown client.
class LockdownValueSource {
public:
    virtual ~LockdownValueSource() = default;
    virtual std::string udid() const = 0;
    // The client's full value dictionary (any other kind counts as empty).
    virtual plist::Value allValues() const = 0;
};

struct DdiRejection {
    std::vector<std::string> blobs;  // empty when no record counts
    std::optional<std::string> code;
};

bool isRecordedRejectionCode(std::string_view code);

// SHA-256 of ["<udid without '-', lower case>", "<ProductVersion>", "<BuildVersion>"].
std::optional<std::string> ddiRejectionScope(const LockdownValueSource& lockdown);
std::optional<std::string> ddiRejectionScope(std::string_view udid, const plist::Value& values);

std::filesystem::path ddiRejectionPath(const std::filesystem::path& directory, std::string_view scope);

class DdiRejectionRecords {
public:
    using Seconds = std::chrono::duration<double>;
    DdiRejectionRecords(const DdiCache& cache, Seconds lifetime) : cache_(cache), lifetime_(lifetime) {}

    DdiRejection read(const std::optional<std::string>& scope) const;
    // Never fails: a file-system failure is logged.
    void record(const DdiBundlePaths& bundle, std::string_view code, const std::optional<std::string>& scope) const;

private:
    const DdiCache& cache_;
    Seconds lifetime_;
};

} // namespace bridge::ddi
