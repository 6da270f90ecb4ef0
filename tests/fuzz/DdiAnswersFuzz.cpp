// What the image download reads from the network: the first byte picks the answer (a commit or a
// contents listing of the REST API as a whole body, or a probe's answer head); the rest is its
// input. Nothing may crash, and the readers may only refuse.
#include "BridgeErrors.h"
#include "ddi/DdiHttp.h"
#include "ddi/DdiTransfer.h"
#include "ddi/PersonalizedDdiFetcher.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A probe head from lines: status, Content-Range, Content-Length (a missing line: no header).
bridge::ddi::HttpResponseHead probeHead(const std::string& text)
{
    bridge::ddi::HttpResponseHead head;
    std::size_t start = 0;
    for (int field = 0; field < 3 && start <= text.size(); ++field) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (field == 0)
            head.status = line == "206" ? 206 : (line == "200" ? 200 : static_cast<long>(line.size()));
        else
            head.headers[field == 1 ? "content-range" : "content-length"] = line;
        start = end + 1;
    }
    return head;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return 0;
    // Bytes 1-8: the asset's size; the sample is at most that (as the probe asks).
    std::uint64_t raw = 0;
    std::memcpy(&raw, data + 1, sizeof raw);
    const std::string input(reinterpret_cast<const char*>(data + 9), size - 9);
    try {
        switch (data[0] % 3) {
        case 0:
            (void)bridge::ddi::ddiRevisionFromCommit(nlohmann::json::parse(input));
            break;
        case 1:
            (void)bridge::ddi::githubAssetsFromListing(nlohmann::json::parse(input), std::string(40, 'c'));
            break;
        default: {
            bridge::ddi::PersonalizedDdiAsset asset;
            asset.size = static_cast<std::int64_t>(raw % (std::uint64_t{1} << 40)) + 1;
            const std::int64_t sample = std::min<std::int64_t>(asset.size, 262144);
            bridge::ddi::checkDdiProbeHead(probeHead(input), asset, sample);
            break;
        }
        }
    } catch (const bridge::BridgePrerequisiteError&) {
    } catch (const bridge::ddi::HttpTransportError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
