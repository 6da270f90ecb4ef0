// The fetch against nginx as the repository's hosts: the REST API's commit and contents answers
// and the raw endpoint; and the mirrors' ranking, 115 mirrors at different limit_rate speeds, one
// of them under an internationalised host name that only the test's hosts file knows. Every
// mirror is probed once, side by side; those too slow to finish within the window stay
// unmeasured; the fastest is tried first and serves every file, though it comes last in the
// settings.
#include "DdiFetchFixture.h"
#include "sim/ddi_server/DdiNginxHosts.h"

#include "BridgeLog.h"

#include <sys/mount.h>

#include <fstream>
#include <mutex>

namespace {
namespace fs = std::filesystem;
using namespace tavrin::test;

// The bridge's log lines, kept while the object lives.
class LogLines : public bridge::OutputSink {
public:
    LogLines() { bridge::log::useTimestampedLines(*this); }
    ~LogLines() override { bridge::log::useBareMessages(bridge::standardError()); }
    void write(std::string_view line) override
    {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const
    {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// /etc/hosts of this test's own mount namespace, as `ip netns exec` gives a namespace its
// /etc/netns/<name>/hosts.
class HostsFile {
public:
    HostsFile(const fs::path& file, const std::string& lines)
    {
        std::ofstream(file) << "127.0.0.1 localhost\n" << lines;
        bound_ = ::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    }
    ~HostsFile()
    {
        if (bound_)
            ::umount2("/etc/hosts", MNT_DETACH);
    }
    bool bound() const { return bound_; }

private:
    bool bound_ = false;
};

TEST_F(DdiFetchTest, ForcedFetchFromNginxAsTheApiAndTheRawEndpoint)
{
    makeBed();
    nlohmann::json routes = bed->apiRoutes("main", kMainRevision);
    routes.update(bed->rawRoutes(kMainRevision));
    DdiNginxHosts nginx(bed->folder(), routes, {{kApiHost, 0}, {kRawHost, 0}}, bed->certificate(), bed->certificateKey());
    ASSERT_TRUE(nginx.started()) << "nginx did not listen within 15 s";
    auto client = fetcher(bed->settings());
    DdiFetchRequest request;
    request.forceRefresh = true;
    const Outcome outcome = fetch(client, request);
    ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message;
    const auto api = nginx.requests(0);
    ASSERT_EQ(api.size(), 2u) << "the commit and the contents listing, nothing else";
    EXPECT_NE(api[0].find("/commits/main - "), std::string::npos) << api[0];
    EXPECT_NE(api[1].find(std::string("/contents/PersonalizedImages/Xcode_iOS_DDI_Personalized?ref=") + kMainRevision),
              std::string::npos) << api[1];
    const auto raw = nginx.requests(1);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_NE(raw[0].find(std::string(kMainRevision) + "/PersonalizedImages/Xcode_iOS_DDI_Personalized/BuildManifest.plist - "),
              std::string::npos) << "the manifest comes first: " << raw[0];
    for (const auto& asset : bed->assets())
        EXPECT_EQ(fs::file_size(outcome.paths->at(0).parent_path() / asset.local_name), static_cast<std::uintmax_t>(asset.size));
}

TEST_F(DdiFetchTest, NginxMirrorsAreRankedByTheirSpeedAndTheIdnMirrorServesFirst)
{
    if (!ddiPrivateMounts)
        GTEST_SKIP() << "needs a private mount namespace (root) for the hosts file";
    makeBed();
    constexpr std::size_t moderate = 100, starving = 14;
    std::vector<NginxHost> mirrors;
    std::vector<std::string> prefixes;
    for (std::size_t i = 0; i < moderate + starving; ++i) {
        // A probe's sample is the manifest (a few hundred bytes with the head): about 1.5 to 3 s
        // at the moderate rates; far beyond the window at the starving one.
        const std::size_t rate = i < moderate ? 200 + (i % 10) * 20 : 8;
        mirrors.push_back({"127.0.0." + std::to_string(100 + i), rate});
        prefixes.push_back("https://" + mirrors.back().address + "/");
    }
    mirrors.push_back({"127.0.0." + std::to_string(100 + moderate + starving), 0});
    prefixes.push_back(std::string("https://") + kIdnMirrorHost + "/");
    const std::size_t idn = mirrors.size() - 1;

    const HostsFile hosts(bed->folder() / "hosts", mirrors[idn].address + " " + kIdnMirrorAsciiHost + "\n");
    ASSERT_TRUE(hosts.bound()) << "could not bind the test's hosts file over /etc/hosts";
    DdiNginxHosts nginx(bed->folder(), bed->rawRoutes(kRevision, std::string("/https://") + kRawHost), mirrors,
                          bed->certificate(), bed->certificateKey());
    ASSERT_TRUE(nginx.started()) << "nginx did not listen on its " << mirrors.size() << " addresses within 15 s";

    const LogLines log;
    // No raw or API host: the direct phase fails at once and the mirrors decide.
    auto client = fetcher(bed->settings(prefixes), bridge::BridgeLimits{}.scaled(0.5));
    const Outcome outcome = fetch(client);
    std::string logText;
    for (const std::string& line : log.lines())
        logText += line + "\n";
    ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message << "\nlog:\n" << logText;

    const auto idnRequests = nginx.requests(idn);
    EXPECT_EQ(countContaining(idnRequests, "bytes=0-"), 1u) << "the IDN mirror was probed once";
    for (const auto& asset : bed->assets())
        EXPECT_EQ(countContaining(idnRequests, asset.upstream_name + " - " + kIdnMirrorAsciiHost), 1u)
            << asset.upstream_name << " came whole from the IDN mirror, asked by its ASCII name";
    for (std::size_t i = 0; i < idn; ++i) {
        const auto requests = nginx.requests(i);
        if (i < moderate) {
            EXPECT_EQ(countContaining(requests, "bytes=0-"), 1u) << mirrors[i].address << " was probed once";
        }
        EXPECT_EQ(countContaining(requests, " - "), 0u) << mirrors[i].address << " served no whole file";
    }
    EXPECT_EQ(countContaining(log.lines(), "ranked by throughput: " + std::to_string(moderate + 1) + "/" + std::to_string(mirrors.size())), 1u)
        << "the moderate mirrors and the IDN mirror were measured, the starving ones not";
}

} // namespace
