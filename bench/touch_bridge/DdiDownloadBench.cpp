// A 16 MB image download over the network, as the bridge does it: HTTPS from an nginx mirror on
// a private loopback network, 128 KiB pieces through both digests into the partial file, forced
// to disk at the end; goal 100 MB/s. The yardstick from the same run: curl's own download of the
// same file from the same host into a file.
#include "ddi/DdiFiles.h"
#include "ddi/DdiTransfer.h"
#include "sim/ddi_server/DdiNginxHosts.h"
#include "sim/ddi_server/DdiTestBed.h"
#include "support/ChildProgram.h"
#include "support/PrivateLoopbackNetwork.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {
namespace fs = std::filesystem;
using namespace bridge::ddi;
using namespace tavrin::test;

constexpr std::size_t ImageBytes = 16 * 1024 * 1024;
constexpr const char* MirrorAddress = "127.0.0.2";

struct DownloadBed {
    DownloadBed()
    {
        // Before any thread: the benchmark's hosts live in a network of their own.
        if (!enterPrivateLoopbackNetwork())
            return;
        bed = std::make_unique<DdiTestBed>(ImageBytes);
        if (!bed->ready())
            return;
        mirror = std::make_unique<DdiNginxHosts>(bed->folder(), bed->rawRoutes(kRevision, std::string("/https://") + kRawHost),
                                                   std::vector<NginxHost>{{MirrorAddress, 0}}, bed->certificate(),
                                                   bed->certificateKey());
        network = DdiNetwork{bed->settings(), kRevision, {}};
        source = {"github-raw-mirror-1", "mirror", std::string("https://") + MirrorAddress + "/", std::nullopt};
        image = bed->assets()[0];
        url = ddiAssetUrl(network.settings, network.configuredReference, source, image);
    }

    bool ready() const { return mirror && mirror->started(); }

    std::unique_ptr<DdiTestBed> bed;
    std::unique_ptr<DdiNginxHosts> mirror;
    DdiNetwork network;
    PersonalizedDdiDownloadSource source;
    PersonalizedDdiAsset image;
    std::string url;
};

DownloadBed& downloadBed()
{
    static DownloadBed instance;
    return instance;
}

void DownloadOverTheNetworkWithBothDigests(benchmark::State& state)
{
    auto& b = downloadBed();
    if (!b.ready()) {
        state.SkipWithError("needs a private loopback network (root), openssl and nginx");
        return;
    }
    const fs::path target = b.bed->folder() / "Image.dmg.download";
    for (auto _ : state) {
        removeQuietly(target);
        downloadPersonalizedDdiAsset(b.network, b.source, b.image, target, std::nullopt, [] {});
    }
    state.counters["goal_MBps"] = 100;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ImageBytes));
}
BENCHMARK(DownloadOverTheNetworkWithBothDigests)->Unit(benchmark::kMillisecond)->UseRealTime();

void YardstickCurlDownloadOfTheSameFile(benchmark::State& state)
{
    auto& b = downloadBed();
    const auto curl = findProgram("curl");
    if (!b.ready() || !curl) {
        state.SkipWithError("needs a private loopback network (root), openssl, nginx and curl");
        return;
    }
    const std::string target = (b.bed->folder() / "curl.download").string();
    const std::string ca = b.network.settings.caFile.string();
    for (auto _ : state) {
        const auto result = runChildProgram({curl->string(), "-sS", "--fail", "--cacert", ca, "-o", target, b.url});
        if (result.exitCode != 0) {
            state.SkipWithError(("curl failed: " + result.output).c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ImageBytes));
}
BENCHMARK(YardstickCurlDownloadOfTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
