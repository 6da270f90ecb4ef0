// Verifying a cached 16 MB bundle (read and hash all three files twice: SHA-256 and the Git blob
// identifier), goal under 50 ms warm; and the transfer's own work per piece (both digests and
// the write of one 128 KiB piece at a time, the memory of one piece), goal 100 MB/s. The
// yardsticks from the same run: one plain SHA-256 pass over the same bytes, and plain writes.
#include "ddi/DdiCache.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"

#include "platform/crypto.h"
#include "platform/durable_file.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {
namespace fs = std::filesystem;
using namespace bridge::ddi;

constexpr std::int64_t ImageBytes = 16 * 1024 * 1024;

struct CachedBundle {
    CachedBundle()
    {
        root = platform::paths::temporaryDirectory() / ("tavrin-ddi-bench-" + randomHex(6));
        const fs::path staging = root / "staging";
        fs::create_directories(staging);
        std::mt19937 random(3);
        std::string image(ImageBytes, '\0');
        for (char& c : image)
            c = static_cast<char>(random());
        std::ofstream(staging / "Image.dmg", std::ios::binary) << image;
        std::ofstream(staging / "BuildManifest.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                          "<key>ProductBuildVersion</key><string>27A5228h</string></dict></plist>";
        std::ofstream(staging / "Image.trustcache") << std::string(1895, 'T');
        DdiAssets assets;
        for (std::size_t i = 0; i < 3; ++i) {
            const fs::path file = staging / kBundleLocalNames[i];
            const auto size = static_cast<std::int64_t>(fs::file_size(file));
            assets.push_back({std::string(kBundleLocalNames[i]), std::string(kBundleUpstreamNames[i]),
                              gitBlobSha1File(file, size), size, sha256File(file), std::string(40, 'a')});
        }
        cache = std::make_unique<DdiCache>(root / "cache", "27A5228h");
        fs::create_directories(root / "cache");
        cache->writeMetadata(staging, assets);
        cache->publish(staging, [] {});
        piece.assign(kChunkBytes, 0x5a);
    }
    ~CachedBundle() { removeTreeQuietly(root); }

    fs::path root;
    std::unique_ptr<DdiCache> cache;
    std::vector<std::uint8_t> piece;
};

CachedBundle& bundle()
{
    static CachedBundle instance;
    return instance;
}

void VerifyCachedBundle(benchmark::State& state)
{
    auto& b = bundle();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.cache->validBundle());
    state.counters["goal_ms"] = 50;
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}
BENCHMARK(VerifyCachedBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

void YardstickOneSha256PassOverTheImage(benchmark::State& state)
{
    auto& b = bundle();
    const fs::path image = DdiCache::contentRoot(b.cache->directory()) / "Image.dmg";
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256File(image));
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}
BENCHMARK(YardstickOneSha256PassOverTheImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer's work for 16 MB arriving in 128 KiB pieces: both digests and the write.
void TransferPiecesWithBothDigests(benchmark::State& state)
{
    auto& b = bundle();
    const fs::path target = b.root / "transfer.download";
    for (auto _ : state) {
        removeQuietly(target);
        platform::durable_file::OutputFile file;
        file.createExclusive(target);
        DdiStreamDigests digests(ImageBytes);
        for (std::int64_t sent = 0; sent < ImageBytes; sent += static_cast<std::int64_t>(kChunkBytes)) {
            digests.update(b.piece);
            file.write(std::as_bytes(std::span(b.piece)));
        }
        file.syncAndClose();
        benchmark::DoNotOptimize(digests.sha256Hex());
        benchmark::DoNotOptimize(digests.gitBlobHex());
    }
    state.counters["goal_MBps"] = 100;
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}
BENCHMARK(TransferPiecesWithBothDigests)->Unit(benchmark::kMillisecond)->UseRealTime();

void YardstickPlainWritesOfThePieces(benchmark::State& state)
{
    auto& b = bundle();
    const fs::path target = b.root / "plain.download";
    for (auto _ : state) {
        removeQuietly(target);
        platform::durable_file::OutputFile file;
        file.createExclusive(target);
        for (std::int64_t sent = 0; sent < ImageBytes; sent += static_cast<std::int64_t>(kChunkBytes))
            file.write(std::as_bytes(std::span(b.piece)));
        file.syncAndClose();
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}
BENCHMARK(YardstickPlainWritesOfThePieces)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
