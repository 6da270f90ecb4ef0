// The image cache's stored files and the answers it reads from the network: the first byte picks
// the reader (metadata file, pointer file, rejection record, contents listing of the REST API,
// Content-Length); the rest is its input. Nothing may crash, and the readers may only refuse.
#include "BridgeErrors.h"
#include "ddi/DdiCache.h"
#include "ddi/DdiFiles.h"
#include "ddi/DdiHttp.h"
#include "ddi/DdiRejection.h"
#include "ddi/DdiTransfer.h"
#include "ddi/PersonalizedDdiFetcher.h"

#include "platform/paths.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>

namespace {
namespace fs = std::filesystem;

// One cache folder for the whole run, with a snapshot folder for the pointer to name; removed
// when the run ends.
struct CacheFolder {
    CacheFolder() : path(platform::paths::temporaryDirectory() / ("tavrin-ddi-fuzz-" + bridge::ddi::randomHex(6)))
    {
        fs::create_directories(path / "bundles" / std::string(64, 'a'));
    }
    ~CacheFolder() { bridge::ddi::removeTreeQuietly(path); }
    fs::path path;
};

const fs::path& cacheFolder()
{
    static const CacheFolder folder;
    return folder.path;
}

void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const fs::path& cache = cacheFolder();
    const bridge::ddi::DdiCache ddiCache(cache, "27A5228h");
    switch (data[0] % 5) {
    case 0:
        write(cache / bridge::ddi::kMetadataFileName, input);
        (void)ddiCache.readMetadata(cache);
        (void)ddiCache.validBundle();
        break;
    case 1:
        write(cache / bridge::ddi::kPointerFileName, input);
        (void)bridge::ddi::DdiCache::contentRoot(cache);
        fs::remove(cache / bridge::ddi::kPointerFileName);
        break;
    case 2: {
        const std::string scope(64, 'b');
        write(bridge::ddi::ddiRejectionPath(cache, scope), input);
        (void)bridge::ddi::DdiRejectionRecords(ddiCache, std::chrono::seconds(300)).read(scope);
        break;
    }
    case 3:
        try {
            (void)bridge::ddi::githubAssetsFromListing(nlohmann::json::parse(input), std::string(40, 'c'));
        } catch (const bridge::BridgePrerequisiteError&) {
        } catch (const nlohmann::json::exception&) {
        }
        break;
    default: {
        bridge::ddi::HttpResponseHead head;
        head.headers["content-length"] = input;
        try {
            (void)bridge::ddi::parseContentLength(head);
        } catch (const bridge::ddi::HttpTransportError&) {
        }
        break;
    }
    }
    return 0;
}
