// The image fetch end to end against HTTPS hosts on a private loopback network: which bundle is
// fetched, in which order the sources are tried, and what each kind of rude host leads to.
#include "DdiFetchFixture.h"

#include "BridgeErrors.h"
#include "ddi/DdiFiles.h"
#include "ddi/PersonalizedDdiFetcher.h"
#include "support/PrivateLoopbackNetwork.h"

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tavrin::test {
bool ddiPrivateMounts = false;
}

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace bridge::ddi;
using tavrin::test::DdiTestBed;
using tavrin::test::kApiHost;
using tavrin::test::kMainRevision;
using tavrin::test::kRawHost;
using tavrin::test::kRevision;
using tavrin::test::countContaining;
using tavrin::test::DdiFetchTest;
using tavrin::test::Outcome;

TEST_F(DdiFetchTest, PinnedFirstFetchUsesTheRawEndpointWithoutApiAndTheCacheAfterwards)
{
    makeBed();
    auto api = host(kApiHost, bed->apiRoutes("main", kRevision));
    auto raw = host(kRawHost, bed->rawRoutes(kRevision));
    auto client = fetcher(bed->settings());
    int started = 0;
    DdiFetchRequest request;
    request.onDownloadStarted = [&started] { ++started; };
    const Outcome first = fetch(client, request);
    ASSERT_TRUE(first.paths) << first.code << ": " << first.message;
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(api->requests().empty());
    const auto rawRequests = raw->requests();
    ASSERT_EQ(rawRequests.size(), 3u);
    EXPECT_NE(rawRequests[0].find("BuildManifest.plist"), std::string::npos) << "the manifest comes first";
    EXPECT_EQ((*first.paths)[0].parent_path().parent_path(), bed->cacheDirectory() / "bundles");
    EXPECT_EQ(DdiCache::contentRoot(bed->cacheDirectory()), (*first.paths)[0].parent_path());

    const Outcome second = fetch(client, request);
    ASSERT_TRUE(second.paths);
    EXPECT_EQ(*second.paths, *first.paths);
    EXPECT_EQ(raw->requests().size(), 3u) << "a verified cached bundle needs no network";
    EXPECT_EQ(started, 1);
    const auto leftovers = std::count_if(fs::directory_iterator(bed->cacheDirectory().parent_path()), fs::directory_iterator(),
                                         [](const auto& entry) { return entry.path().filename().string().starts_with("tavrin-ddi-"); });
    EXPECT_EQ(leftovers, 0) << "no staging folder is left behind";
}

TEST_F(DdiFetchTest, ForcedFetchWithThePinnedReferenceAsksForMain)
{
    makeBed();
    auto api = host(kApiHost, bed->apiRoutes("main", kMainRevision));
    auto raw = host(kRawHost, bed->rawRoutes(kMainRevision));
    auto client = fetcher(bed->settings());
    DdiFetchRequest request;
    request.forceRefresh = true;
    const Outcome outcome = fetch(client, request);
    ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message;
    const auto apiRequests = api->requests();
    ASSERT_GE(apiRequests.size(), 2u);
    EXPECT_NE(apiRequests[0].find("/commits/main "), std::string::npos) << apiRequests[0];
    EXPECT_NE(apiRequests[1].find(std::string("?ref=") + kMainRevision), std::string::npos) << apiRequests[1];
    EXPECT_EQ(countContaining(raw->requests(), kMainRevision), 3u);
}

TEST_F(DdiFetchTest, ManifestOfAnotherBuildStopsBeforeTheImage)
{
    makeBed(300000, "99Z999z");
    auto raw = host(kRawHost, bed->rawRoutes(kRevision));
    auto client = fetcher(bed->settings());
    const Outcome outcome = fetch(client);
    EXPECT_EQ(outcome.code, "developer_image_download_incompatible");
    EXPECT_EQ(outcome.message, "Downloaded DDI manifest does not match this runtime.");
    EXPECT_EQ(countContaining(raw->requests(), "Image.dmg "), 0u) << "the image is never asked for";
}

TEST_F(DdiFetchTest, EverySourceRateLimitedNamesTheTokenVariable)
{
    makeBed();
    nlohmann::json limited = nlohmann::json::object();
    for (const auto& asset : bed->assets()) {
        const nlohmann::json answer{{"status", 403}, {"headers", {{"X-RateLimit-Remaining", "0"}}}};
        limited[bed->rawPath(kRevision, asset.upstream_name)] = answer;
        limited["/repos/tavrin-test/ddi/git/blobs/" + asset.blob_id] = answer;
    }
    auto api = host(kApiHost, limited);
    auto raw = host(kRawHost, limited);
    auto client = fetcher(bed->settings());
    const Outcome outcome = fetch(client);
    EXPECT_EQ(outcome.code, "developer_image_download_rate_limited");
    EXPECT_EQ(outcome.message,
              "All Personalized DDI download sources are rate-limited. Configure TAVRIN_GITHUB_TOKEN or retry later.");
}

TEST_F(DdiFetchTest, TheTokenGoesOnlyToTheApiAndIsNotAskedOfTheRawEndpoint)
{
    makeBed();
    platform::env::set("TAVRIN_GITHUB_TOKEN", "  secret-token  ");
    auto routes = bed->rawRoutes(kRevision);
    routes[bed->rawPath(kRevision, "Image.dmg")] = {{"status", 500}};
    auto api = host(kApiHost, bed->apiRoutes("main", kRevision));
    auto raw = host(kRawHost, routes);
    auto client = fetcher(bed->settings());
    const Outcome outcome = fetch(client);
    platform::env::unset("TAVRIN_GITHUB_TOKEN");
    ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message;
    EXPECT_EQ(countContaining(raw->requests(), " auth"), 0u);
    // The image came from the API, which then stays first for the trust cache.
    EXPECT_EQ(countContaining(api->requests(), "/git/blobs/"), 2u);
    EXPECT_EQ(countContaining(api->requests(), " auth"), 2u);
}

TEST_F(DdiFetchTest, AByteTooManyFailsThatSourceAndTheNextStartsAfresh)
{
    makeBed();
    auto routes = bed->rawRoutes(kRevision);
    routes[bed->rawPath(kRevision, "Image.dmg")]["extra_byte"] = true;
    routes[bed->rawPath(kRevision, "Image.dmg")]["no_length"] = true;
    auto api = host(kApiHost, bed->apiRoutes("main", kRevision));
    auto raw = host(kRawHost, routes);
    auto client = fetcher(bed->settings());
    const Outcome outcome = fetch(client);
    ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message;
    EXPECT_EQ(countContaining(raw->requests(), "Image.dmg "), 1u);
    EXPECT_EQ(countContaining(api->requests(), "/git/blobs/" + bed->assets()[0].blob_id), 1u);
    EXPECT_EQ(fs::file_size((*outcome.paths)[0]), static_cast<std::uintmax_t>(bed->assets()[0].size));
}

TEST_F(DdiFetchTest, RudeAnswersAreRefusedWithTheirOwnCodes)
{
    makeBed();
    const std::string manifest = bed->rawPath(kRevision, "BuildManifest.plist");
    struct Case {
        const char* name;
        nlohmann::json answer;
        const char* code;
        const char* text;
    } cases[] = {
        {"redirect to another host", {{"redirect", std::string("https://127.0.0.4") + manifest}},
         "developer_image_download_failed", "did not retain its trusted HTTPS endpoint"},
        {"wrong length", {{"file", bed->fixture("BuildManifest.plist").string()}, {"length", 5}},
         "developer_image_download_integrity_failed", "github-raw returned an unexpected size for BuildManifest.plist."},
        {"planted bytes", {{"file", bed->writeFile("planted", std::string(bed->assets()[1].size, 'P')).string()}},
         "developer_image_download_integrity_failed", "failed Git blob/SHA-256 verification for BuildManifest.plist"},
        {"server error", {{"status", 500}}, "developer_image_download_failed", "github-raw returned HTTP 500 for BuildManifest.plist."},
    };
    auto other = host("127.0.0.4", bed->rawRoutes(kRevision));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto routes = bed->rawRoutes(kRevision);
        routes[manifest] = c.answer;
        auto raw = host(kRawHost, routes);
        auto client = fetcher(bed->settings()); // no API host: that source fails by connection
        const Outcome outcome = fetch(client);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_NE(outcome.message.find("No verified source could provide BuildManifest.plist."), std::string::npos)
            << outcome.message;
        EXPECT_NE(outcome.message.find(c.text), std::string::npos) << outcome.message;
    }
}

TEST_F(DdiFetchTest, RejectedBlobsEqualToTheOnlyAssetsTransferNothing)
{
    makeBed();
    auto raw = host(kRawHost, bed->rawRoutes(kRevision));
    auto client = fetcher(bed->settings());
    DdiFetchRequest request;
    for (const auto& asset : bed->assets())
        request.rejectedBlobs.push_back(asset.blob_id);
    const Outcome outcome = fetch(client, request);
    EXPECT_EQ(outcome.code, "developer_image_no_new_candidate");
    EXPECT_EQ(outcome.message, "No different compatible DDI is available; the rejected image was not retried.");
    EXPECT_TRUE(raw->requests().empty());
}

TEST_F(DdiFetchTest, CancelWhileTheImageArrivesStopsAndKeepsThePointer)
{
    makeBed(2000000);
    auto routes = bed->rawRoutes(kRevision);
    routes[bed->rawPath(kRevision, "Image.dmg")]["rate"] = 200000;
    auto raw = host(kRawHost, routes);
    // An earlier bundle is current.
    const fs::path earlier = bed->folder() / "earlier";
    fs::create_directories(earlier);
    for (const auto& asset : bed->assets())
        fs::copy_file(bed->fixture(asset.local_name), earlier / asset.local_name);
    const DdiCache cache(bed->cacheDirectory(), "27A5228h");
    fs::create_directories(bed->cacheDirectory());
    cache.writeMetadata(earlier, bed->assets());
    cache.publish(earlier, [] {});
    const std::string pointerBefore = readSmallFile(bed->cacheDirectory() / ".tavrin-ddi-current.json", 4096);

    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (countContaining(raw->requests(), "Image.dmg ") == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        cancelled = true;
    });
    auto client = fetcher(bed->settings());
    DdiFetchRequest request;
    request.cancelled = &cancelled;
    request.forceRefresh = true;
    const auto started = std::chrono::steady_clock::now();
    auto api = host(kApiHost, bed->apiRoutes("main", kRevision));
    const Outcome outcome = fetch(client, request);
    canceller.join();
    EXPECT_EQ(outcome.code, "developer_image_download_cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 9s) << "the image alone takes 10 s at this rate";
    EXPECT_EQ(readSmallFile(bed->cacheDirectory() / ".tavrin-ddi-current.json", 4096), pointerBefore);
}

TEST_F(DdiFetchTest, SpentDirectBudgetSkipsTheDirectPhaseForLaterFiles)
{
    makeBed();
    nlohmann::json stalling = nlohmann::json::object();
    for (const auto& asset : bed->assets())
        stalling[bed->rawPath(kRevision, asset.upstream_name)] = {
            {"file", bed->fixture(asset.local_name).string()}, {"stall_after", 0}, {"stall_seconds", 20}};
    auto raw = host(kRawHost, stalling);
    auto mirror = host("127.0.0.11", bed->rawRoutes(kRevision, std::string("/https://") + kRawHost));
    auto client = fetcher(bed->settings({"https://127.0.0.11/"}), bridge::BridgeLimits{}.scaled(0.05));
    const Outcome outcome = fetch(client);
    ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message;
    EXPECT_EQ(raw->requests().size(), 1u) << "only the manifest was tried directly";
    EXPECT_EQ(countContaining(mirror->requests(), "- -"), 3u) << "every file came from the mirror";
}

TEST_F(DdiFetchTest, MeasuredMirrorsAreTriedFirstFastestFirst)
{
    makeBed();
    const std::string prefix = std::string("/https://") + kRawHost;
    auto slowRoutes = bed->rawRoutes(kRevision, prefix);
    for (auto& [path, route] : slowRoutes.items())
        route["rate"] = 1000; // the manifest is the probe's sample: a few hundred bytes, 0.3 s here
    auto badRangeRoutes = bed->rawRoutes(kRevision, prefix);
    for (auto& [path, route] : badRangeRoutes.items())
        route["content_range"] = "bytes 0-1/2";
    auto slow = host("127.0.0.11", slowRoutes);
    auto badRange = host("127.0.0.12", badRangeRoutes);
    auto fast = host("127.0.0.13", bed->rawRoutes(kRevision, prefix));
    auto client = fetcher(bed->settings({"https://127.0.0.11/", "https://127.0.0.12/", "https://127.0.0.13/"}));
    const Outcome outcome = fetch(client);
    ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message;
    EXPECT_EQ(countContaining(fast->requests(), "- -"), 3u) << "the fastest mirror served every file";
    EXPECT_EQ(countContaining(slow->requests(), "- -"), 0u);
    EXPECT_EQ(countContaining(badRange->requests(), "- -"), 0u);
    EXPECT_EQ(countContaining(slow->requests(), "bytes=0-"), 1u) << "one probe each";
    EXPECT_EQ(countContaining(badRange->requests(), "bytes=0-"), 1u);
}

// A full or read-only cache volume: the fetch stops with the cache's code (a small tmpfs, mounted
// in this test's own mount namespace).
TEST_F(DdiFetchTest, FullOrReadOnlyCacheVolumeGivesTheCacheFailure)
{
    if (!tavrin::test::ddiPrivateMounts)
        GTEST_SKIP() << "needs a private mount namespace (root)";
    makeBed();
    auto raw = host(kRawHost, bed->rawRoutes(kRevision));
    struct Case {
        const char* name;
        const char* options;
        unsigned long flags;
        const char* message;
    } cases[] = {
        {"full", "size=64k,mode=0700", 0, "Unable to write the DDI cache; check disk space and write access."},
        {"read-only", "size=64k,mode=0700", MS_RDONLY, "Unable to prepare the DDI cache; check disk space and write access."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path volume = bed->cacheDirectory().parent_path();
        fs::create_directories(volume);
        ASSERT_EQ(::mount("tavrin-ddi-test", volume.c_str(), "tmpfs", c.flags, c.options), 0) << "mount tmpfs";
        auto client = fetcher(bed->settings());
        const Outcome outcome = fetch(client);
        ::umount2(volume.c_str(), MNT_DETACH);
        EXPECT_EQ(outcome.code, "developer_image_cache_failed");
        EXPECT_EQ(outcome.message, c.message);
    }
}

} // namespace

int runDdiPublishWorker(int argc, char** argv);

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--ddi-publish-worker")
        return runDdiPublishWorker(argc, argv);
    tavrin::test::enterPrivateLoopbackNetwork();
    // Mounts made by a test stay inside this process.
    tavrin::test::ddiPrivateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
