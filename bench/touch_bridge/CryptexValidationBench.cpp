// Validating the cryptex bundle as the pins ask (an image of the pinned 15,895,040 bytes, all five
// files read whole, SHA-256 of each, SHA-384 of the four payloads and the manifest walk), goal
// under 60 ms warm. The yardsticks from the same run: one plain SHA-256 and one plain SHA-384
// pass over the image's bytes in memory, and reading the image from the warm page cache.
#include "ddi/CryptexBundle.h"
#include "ddi/DdiFiles.h"
#include "sim/cryptex/CryptexBundleFixture.h"

#include "platform/crypto.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {
namespace fs = std::filesystem;
using namespace bridge::ddi;

constexpr std::size_t ImageBytes = 15895040;

struct Bundle {
    Bundle()
    {
        folder = platform::paths::temporaryDirectory() / ("tavrin-cryptex-bench-" + randomHex(6));
        tavrin::sim::CryptexFixtureOptions options;
        options.imageSize = ImageBytes;
        pins = tavrin::sim::writeCryptexBundle(folder, options);
        image = readSmallFile(folder / "Image.dmg", ImageBytes);
    }
    ~Bundle() { removeTreeQuietly(folder); }

    fs::path folder;
    CryptexPins pins;
    std::string image;
};

Bundle& bundle()
{
    static Bundle instance;
    return instance;
}

void ValidateCryptexBundle(benchmark::State& state)
{
    auto& b = bundle();
    validate_cryptex_bundle(b.folder, b.pins); // warm
    for (auto _ : state)
        validate_cryptex_bundle(b.folder, b.pins);
    state.counters["goal_ms"] = 60;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ImageBytes));
}
BENCHMARK(ValidateCryptexBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename Hash>
void YardstickOnePass(benchmark::State& state)
{
    auto& b = bundle();
    for (auto _ : state) {
        Hash hash;
        hash.update(std::string_view(b.image));
        benchmark::DoNotOptimize(hash.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ImageBytes));
}
BENCHMARK(YardstickOnePass<platform::crypto::Sha256>)->Name("YardstickOneSha256PassOverTheImage")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(YardstickOnePass<platform::crypto::Sha384>)->Name("YardstickOneSha384PassOverTheImage")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void YardstickReadTheImage(benchmark::State& state)
{
    auto& b = bundle();
    for (auto _ : state)
        benchmark::DoNotOptimize(readSmallFile(b.folder / "Image.dmg", ImageBytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ImageBytes));
}
BENCHMARK(YardstickReadTheImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
