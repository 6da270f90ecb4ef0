// Eight bridge processes publishing into one cache at once, while this process reads it: one
// snapshot per content, the pointer always names a complete bundle, no torn bundle is ever seen.
#include "sim/ddi_server/DdiTestBed.h"

#include "ddi/DdiCache.h"
#include "ddi/DdiFiles.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace bridge::ddi;
using namespace std::chrono_literals;

// The worker's side: publishes the two contents in turn, `rounds` times.
int runDdiPublishWorker(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const fs::path cacheDirectory = argv[2];
    const fs::path contents[] = {argv[3], argv[4]};
    const int rounds = std::stoi(argv[5]);
    const DdiCache cache(cacheDirectory, "27A5228h");
    try {
        for (int round = 0; round < rounds; ++round) {
            const fs::path& content = contents[round % 2];
            const fs::path staging = cacheDirectory.parent_path() / ("tavrin-ddi-" + randomHex(8));
            fs::create_directory(staging);
            for (const auto& entry : fs::directory_iterator(content))
                fs::copy_file(entry.path(), staging / entry.path().filename());
            cache.publish(staging, [] {});
            removeTreeQuietly(staging);
        }
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "publish worker: %s\n", failure.what());
        return 1;
    }
}

namespace {

TEST(DdiPublishRaceTest, EightProcessesPublishingAtOnce)
{
    tavrin::test::DdiTestBed bed(200000);
    const DdiCache cache(bed.cacheDirectory(), "27A5228h");
    fs::create_directories(bed.cacheDirectory());
    fs::path contents[2] = {bed.folder() / "content-a", bed.folder() / "content-b"};
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(contents[i]);
        for (const auto& asset : bed.assets())
            fs::copy_file(bed.fixture(asset.local_name), contents[i] / asset.local_name);
        auto assets = bed.assets();
        if (i == 1)
            assets[0].revision = std::string(40, 'e'); // other metadata, so another snapshot
        cache.writeMetadata(contents[i], assets);
    }

    std::vector<std::unique_ptr<platform::process::Process>> workers;
    for (int i = 0; i < 8; ++i) {
        platform::process::LaunchOptions options;
        options.program = platform::paths::executablePath();
        options.arguments = {"--ddi-publish-worker", bed.cacheDirectory().string(), contents[0].string(),
                             contents[1].string(), "6"};
        workers.push_back(platform::process::spawn(options));
        ASSERT_TRUE(workers.back()) << "worker " << i << " did not start";
    }
    // Read while they publish: whenever a pointer exists it names a complete, valid bundle.
    int reads = 0;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    bool running = true;
    while (running && std::chrono::steady_clock::now() < limit) {
        running = false;
        for (auto& worker : workers)
            running = running || worker->wait(0ms).outcome == platform::process::WaitResult::Outcome::TimedOut;
        if (fs::exists(bed.cacheDirectory() / kPointerFileName)) {
            ++reads;
            EXPECT_NE(DdiCache::contentRoot(bed.cacheDirectory()), bed.cacheDirectory()) << "pointer unreadable";
            EXPECT_TRUE(cache.validBundle()) << "a torn or missing bundle behind the pointer";
        }
    }
    for (auto& worker : workers) {
        auto result = worker->wait(2000ms);
        if (result.outcome == platform::process::WaitResult::Outcome::TimedOut) {
            worker->kill();
            result = worker->wait(2000ms);
        }
        EXPECT_EQ(result.outcome, platform::process::WaitResult::Outcome::Exited) << "a worker did not end within 60 s";
        EXPECT_EQ(result.code, 0);
    }
    EXPECT_GT(reads, 0);
    std::size_t snapshots = 0;
    for (const auto& entry : fs::directory_iterator(bed.cacheDirectory() / "bundles")) {
        ++snapshots;
        EXPECT_EQ(entry.path().filename().string().size(), 64u) << "no snapshot had to take a random name";
    }
    EXPECT_EQ(snapshots, 2u) << "one snapshot per content";
    EXPECT_TRUE(cache.validBundle());
}

} // namespace
