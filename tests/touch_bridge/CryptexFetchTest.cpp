// Getting the cryptex bundle from the hosts of the repository on the private loopback network:
// the folder beside the program when it validates, cached files that match their pins kept,
// the rest downloaded — the raw URL first, the API's when the raw one fails or redirects —
// and nothing left behind of a download that failed.
#include "sim/cryptex/CryptexBundleFixture.h"
#include "sim/ddi_server/DdiTestBed.h"
#include "support/PrivateLoopbackNetwork.h"

#include "BridgeErrors.h"
#include "ddi/CryptexBundleFetcher.h"
#include "ddi/DdiFiles.h"

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using tavrin::test::DdiTestBed;

constexpr const char* kFolder = "/PersonalizedImages/Xcode_iOS_DDI_Cryptex/";

std::string rawPath(const std::string& file)
{
    return std::string("/tavrin-test/ddi/") + tavrin::test::kRevision + kFolder + file;
}

std::string apiPath(const std::string& file)
{
    return std::string("/repos/tavrin-test/ddi/contents") + kFolder + file;
}

struct FetchBed {
    DdiTestBed& bed;
    fs::path fixture;
    nlohmann::json raw = nlohmann::json::object();
    nlohmann::json api = nlohmann::json::object();
    fs::path besideProgram;
    fs::path cache;
};

void copyFixture(const FetchBed& bed, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& [name, size] : bridge::ddi::kCryptexFiles)
        fs::copy_file(bed.fixture / std::string(name), to / std::string(name), fs::copy_options::overwrite_existing);
}

struct FetchCase {
    const char* name;
    std::function<void(FetchBed&)> arrange;
    const char* code;          // empty: a valid folder
    bool fromBesideProgram;    // the folder returned
    std::size_t rawRequests;
    std::size_t apiRequests;
};

class CryptexFetch : public testing::TestWithParam<FetchCase> {
protected:
    void SetUp() override
    {
        if (!tavrin::test::hasPrivateLoopbackNetwork())
            GTEST_SKIP() << "needs a private loopback network (root)";
        for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
            platform::env::unset(name);
    }
};

TEST_P(CryptexFetch, ReturnsAValidatedFolder)
{
    const FetchCase& row = GetParam();
    DdiTestBed bed(1000);
    ASSERT_TRUE(bed.ready()) << "openssl could not make the test certificates";
    FetchBed fetchBed{bed, bed.folder() / "cryptex-fixture", nlohmann::json::object(), nlohmann::json::object(), {}, {}};
    tavrin::sim::CryptexFixtureOptions options;
    options.revision = tavrin::test::kRevision;
    const bridge::ddi::CryptexPins pins = tavrin::sim::writeCryptexBundle(fetchBed.fixture, options);
    for (const auto& [name, size] : bridge::ddi::kCryptexFiles) {
        fetchBed.raw[rawPath(std::string(name))] = {{"file", (fetchBed.fixture / std::string(name)).string()}};
        fetchBed.api[apiPath(std::string(name))] = {{"file", (fetchBed.fixture / std::string(name)).string()}};
    }
    fetchBed.cache = bed.folder() / "home" / "Tavrin" / "DDI" / "Cryptex1" / tavrin::test::kRevision;
    row.arrange(fetchBed);
    const auto raw = bed.startHost(tavrin::test::kRawHost, fetchBed.raw);
    const auto api = bed.startHost(tavrin::test::kApiHost, fetchBed.api);
    ASSERT_TRUE(raw->started() && api->started()) << "the HTTPS hosts did not start within 15 s";

    bridge::ddi::CryptexFetch fetch{bed.settings(), bridge::BridgeLimits{}, fetchBed.besideProgram, fetchBed.cache};
    fetch.settings.cryptex = pins;
    const std::atomic<bool> cancelled{false};
    const bool cacheMadeByFetch = !fs::exists(fetchBed.cache);
    std::string code;
    std::string cause;
    fs::path folder;
    try {
        folder = bridge::ddi::fetch_cryptex_bundle(fetch, cancelled);
    } catch (const bridge::BridgePrerequisiteError& error) {
        code = error.code();
        cause = bridge::failureText(bridge::failureCause(std::current_exception()));
    }
    EXPECT_EQ(code, row.code) << cause;
    if (code.empty()) {
        EXPECT_EQ(folder, row.fromBesideProgram ? fetchBed.besideProgram : fetchBed.cache);
    }
    EXPECT_EQ(raw->requests().size(), row.rawRequests);
    EXPECT_EQ(api->requests().size(), row.apiRequests);
    if (fs::exists(fetchBed.cache)) {
        for (const auto& entry : fs::directory_iterator(fetchBed.cache))
            EXPECT_NE(entry.path().extension(), ".part") << "left behind: " << entry.path();
        if (cacheMadeByFetch) {
            EXPECT_EQ(fs::status(fetchBed.cache).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, CryptexFetch,
    testing::Values(
        FetchCase{"downloads_every_file", [](FetchBed&) {}, "", false, 5, 0},
        FetchCase{"beside_program_valid",
                  [](FetchBed& b) {
                      b.besideProgram = b.bed.folder() / "program" / "ddi" / "Xcode_iOS_DDI_Cryptex";
                      copyFixture(b, b.besideProgram);
                  },
                  "", true, 0, 0},
        FetchCase{"beside_program_one_byte_altered",
                  [](FetchBed& b) {
                      b.besideProgram = b.bed.folder() / "program" / "ddi" / "Xcode_iOS_DDI_Cryptex";
                      copyFixture(b, b.besideProgram);
                      tavrin::sim::rewriteFile(b.besideProgram / "Image.dmg", [](std::string& bytes) { bytes[7] ^= 1; });
                  },
                  "", false, 5, 0},
        FetchCase{"cache_complete", [](FetchBed& b) { copyFixture(b, b.cache); }, "", false, 0, 0},
        FetchCase{"cached_file_one_byte_short",
                  [](FetchBed& b) {
                      copyFixture(b, b.cache);
                      tavrin::sim::rewriteFile(b.cache / "Image.dmg.root_hash", [](std::string& bytes) { bytes.pop_back(); });
                  },
                  "", false, 1, 0},
        FetchCase{"raw_missing_takes_the_api",
                  [](FetchBed& b) { b.raw.erase(rawPath("Image.dmg.trustcache")); }, "", false, 5, 1},
        FetchCase{"raw_redirect_takes_the_api",
                  [](FetchBed& b) {
                      b.raw[rawPath("Image.dmg")] = {{"redirect", "https://127.0.0.2" + apiPath("Image.dmg")}};
                  },
                  "", false, 5, 1},
        FetchCase{"raw_too_long_takes_the_api",
                  [](FetchBed& b) { b.raw[rawPath("Image.dmg.cryptex_info")]["extra_byte"] = true; }, "", false, 5, 1},
        FetchCase{"both_fail",
                  [](FetchBed& b) {
                      b.raw.erase(rawPath("Image.dmg.root_hash"));
                      b.api[apiPath("Image.dmg.root_hash")]["extra_byte"] = true;
                  },
                  "developer_image_download_failed", false, 5, 1}),
    [](const testing::TestParamInfo<FetchCase>& row) { return std::string(row.param.name); });

} // namespace
