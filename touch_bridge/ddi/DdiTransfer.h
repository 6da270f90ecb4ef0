#pragma once
// One bundle file from one source, streamed to disk and hashed as it arrives; the throughput
// probe that ranks the mirrors; and the host check that keeps every answer on the host that was
// asked.
#include "BridgeLimits.h"
#include "ddi/DdiHttp.h"
#include "ddi/DdiSettings.h"
#include "ddi/DdiSources.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bridge::ddi {

using SteadyTime = std::chrono::steady_clock::time_point;
using CancelCheck = std::function<void()>;

// What every request of one fetch shares. Copied into probe threads, which may outlive the fetch.
struct DdiNetwork {
    DdiSettings settings;
    std::string configuredReference;
    BridgeLimits limits;
};

[[noreturn]] void failDdi(const std::string& code, const std::string& message, std::exception_ptr cause = nullptr);

// Throws "developer_image_download_failed" when the final URL left https or the requested host.
void validateDdiSourceResponse(const PersonalizedDdiDownloadSource& source, const std::string& requestedUrl,
                               const HttpResponseHead& head);

void downloadPersonalizedDdiAsset(const DdiNetwork& network, const PersonalizedDdiDownloadSource& source,
                                  const PersonalizedDdiAsset& asset, const std::filesystem::path& destination,
                                  std::optional<SteadyTime> deadline, const CancelCheck& cancelCheck);

// A probe's answer head for the first `sample` bytes of the asset: 200 with the asset's length (or
// none), or 206 with exactly "bytes 0-<sample-1>/<size>" and the sample's length (or none).
// Throws HttpTransportError otherwise.
void checkDdiProbeHead(const HttpResponseHead& head, const PersonalizedDdiAsset& asset, std::int64_t sample);

// Bytes per second of a sample of the asset, or nothing.
std::optional<double> probePersonalizedDdiSource(const DdiNetwork& network, const PersonalizedDdiDownloadSource& source,
                                                 const PersonalizedDdiAsset& asset);

using DdiMeasurement = std::function<std::optional<double>(const PersonalizedDdiDownloadSource&)>;
// One detached thread per source; those that have not answered within `window` are abandoned.
std::vector<std::pair<PersonalizedDdiDownloadSource, double>>
measureDdiSources(const DdiSources& sources, DdiMeasurement measure, std::chrono::steady_clock::duration window);

bool isRateLimited(const HttpResponseHead& head);
std::int64_t parseContentLength(const HttpResponseHead& head); // -1 when absent; throws when bad

} // namespace bridge::ddi
