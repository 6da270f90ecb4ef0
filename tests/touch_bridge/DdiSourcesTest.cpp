// The download sources: proxy candidates, source order and phases, URLs and headers, host names
// in IDNA form, the ranking of measured mirrors with abandoned probes, and one file's failure.
#include "BridgeErrors.h"
#include "ddi/DdiHttp.h"
#include "ddi/DdiSources.h"
#include "ddi/DdiTransfer.h"
#include "ddi/PersonalizedDdiFetcher.h"

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {
using namespace bridge::ddi;
using namespace std::chrono_literals;

const char* const kProxyVariables[] = {"TAVRIN_GITHUB_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"};

class DdiSourcesTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const char* name : kProxyVariables)
            platform::env::unset(name);
        platform::env::unset("TAVRIN_GITHUB_TOKEN");
        platform::env::unset("TAVRIN_DDI_GITHUB_REF");
    }
    static DdiSettings settings()
    {
        DdiSettings s;
        s.owner = "owner";
        s.repository = "repo";
        s.apiHost = "api.example";
        s.rawHost = "raw.example";
        s.mirrors = {"https://m1.example/", "https://m2.example/"};
        s.pinnedRevision = std::string(40, 'a');
        return s;
    }
};

TEST_F(DdiSourcesTest, ProxyCandidates)
{
    struct Case {
        const char* name;
        std::vector<const char*> values; // in the variables' order
        std::vector<std::string> expected;
    } cases[] = {
        {"DIRECT in any case", {"direct", "", "", ""}, {}},
        {"ftp scheme", {"ftp://proxy.example:21", "", "", ""}, {}},
        {"no host", {"http://", "", "", ""}, {}},
        {"repeated", {" http://p.example:3128 ", "http://p.example:3128", "", ""}, {"http://p.example:3128"}},
        {"all kinds in order", {"socks5h://s.example:1080", "https://h.example", "http://p.example", "SOCKS5://x.example"},
         {"socks5h://s.example:1080", "https://h.example", "http://p.example", "SOCKS5://x.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        for (std::size_t i = 0; i < 4; ++i)
            if (*c.values[i])
                platform::env::set(kProxyVariables[i], c.values[i]);
        EXPECT_EQ(localProxyCandidates(), c.expected);
    }
}

TEST_F(DdiSourcesTest, SourceOrderNamesAndPhases)
{
    platform::env::set("ALL_PROXY", "socks5h://s.example:1080");
    const DdiSources sources = personalizedDdiDownloadSources(settings());
    std::vector<std::string> names;
    std::vector<std::string> phases;
    for (const auto& source : sources) {
        names.push_back(source.name);
        phases.push_back(sourcePhase(source));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"github-raw", "github-api", "github-raw-proxy", "github-api-proxy",
                                               "github-raw-mirror-1", "github-raw-mirror-2"}));
    EXPECT_EQ(phases, (std::vector<std::string>{"direct", "direct", "proxy", "proxy", "mirror", "mirror"}));
    EXPECT_EQ(sources[2].proxy, "socks5h://s.example:1080");
    EXPECT_TRUE(personalizedDdiDownloadSources(DdiSettings{}).empty()) << "no settings, no sources";
}

TEST_F(DdiSourcesTest, UrlsAndHeaders)
{
    const DdiSettings s = settings();
    const DdiSources sources = personalizedDdiDownloadSources(s);
    const PersonalizedDdiAsset asset{"Image.trustcache", "Image.dmg.trustcache", std::string(40, 'b'), 10, std::nullopt, ""};
    const std::string raw = "https://raw.example/owner/repo/" + std::string(40, 'a')
        + "/PersonalizedImages/Xcode_iOS_DDI_Personalized/Image.dmg.trustcache";
    EXPECT_EQ(ddiAssetUrl(s, s.pinnedRevision, sources[0], asset), raw);
    EXPECT_EQ(ddiAssetUrl(s, s.pinnedRevision, sources[1], asset),
              "https://api.example/repos/owner/repo/git/blobs/" + std::string(40, 'b'));
    EXPECT_EQ(ddiAssetUrl(s, s.pinnedRevision, sources[2], asset), "https://m1.example/" + raw);
    EXPECT_EQ(percentEncode("a b/c", "/"), "a%20b/c");
    EXPECT_EQ(percentEncode("feature/x", ""), "feature%2Fx");

    EXPECT_EQ(ddiSourceHeaders(sources[0]), (std::vector<std::string>{"User-Agent: UsbTouchBridge/1.0", "Accept-Encoding: identity"}));
    platform::env::set("TAVRIN_GITHUB_TOKEN", "  t0ken ");
    const auto api = ddiSourceHeaders(sources[1]);
    EXPECT_EQ(api.back(), "Authorization: Bearer t0ken") << "read at each request";
    EXPECT_EQ(ddiSourceHeaders(sources[0]).size(), 2u) << "the token goes to the API only";
    platform::env::set("TAVRIN_DDI_GITHUB_REF", "  release/1 ");
    EXPECT_EQ(configuredDdiReference(s), "release/1");
    platform::env::set("TAVRIN_DDI_GITHUB_REF", "   ");
    EXPECT_EQ(configuredDdiReference(s), s.pinnedRevision);
}

TEST(DdiHostTest, HostsCompareInTheirAsciiForm)
{
    EXPECT_EQ(asciiHost("bücher.example"), "xn--bcher-kva.example");
    EXPECT_EQ(asciiHost("XN--BCHER-KVA.example"), "xn--bcher-kva.example");
    EXPECT_EQ(asciiHost("127.0.0.1"), "127.0.0.1");
    const PersonalizedDdiDownloadSource mirror{"github-raw-mirror-7", "mirror", "https://bücher.example/", std::nullopt};
    HttpResponseHead head;
    head.finalUrl = "https://xn--bcher-kva.example/moved";
    EXPECT_NO_THROW(validateDdiSourceResponse(mirror, "https://bücher.example/x", head));
    head.finalUrl = "http://xn--bcher-kva.example/moved";
    EXPECT_THROW(validateDdiSourceResponse(mirror, "https://bücher.example/x", head), bridge::BridgePrerequisiteError);
    head.finalUrl = "https://other.example/moved";
    EXPECT_THROW(validateDdiSourceResponse(mirror, "https://bücher.example/x", head), bridge::BridgePrerequisiteError);
}

TEST(DdiHostTest, RequestUrlsCarryTheAsciiHost)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://bücher.example/https://raw.example/a/ü.plist", "https://xn--bcher-kva.example/https://raw.example/a/ü.plist"},
        {"https://BÜCHER.example:8443/x?q=ü", "https://xn--bcher-kva.example:8443/x?q=ü"},
        {"https://user@bücher.example", "https://user@xn--bcher-kva.example"},
        {"https://127.0.0.1/ü", "https://127.0.0.1/ü"},
        {"https://plain.example/x", "https://plain.example/x"},
        {"not a url ü", "not a url ü"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(asciiHostUrl(url), expected) << url;
}

TEST(DdiHostTest, ContentLengthForms)
{
    HttpResponseHead head;
    EXPECT_EQ(parseContentLength(head), -1);
    struct Case {
        const char* value;
        std::int64_t expected; // -2: refused
    } cases[] = {{"12", 12}, {" 7 ", 7}, {"0", 0}, {"-1", -2}, {"12a", -2}, {"", -2}, {"99999999999999999999", -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        head.headers["content-length"] = c.value;
        if (c.expected == -2)
            EXPECT_THROW(parseContentLength(head), HttpTransportError);
        else
            EXPECT_EQ(parseContentLength(head), c.expected);
    }
}

TEST(DdiRankingTest, MeasuredFastestFirstAndUnfinishedProbesAbandoned)
{
    DdiSources sources;
    for (int i = 1; i <= 5; ++i)
        sources.push_back({"github-raw-mirror-" + std::to_string(i), "mirror", "https://m" + std::to_string(i) + "/", std::nullopt});
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto started = std::chrono::steady_clock::now();
    const auto measured = measureDdiSources(
        sources,
        [release](const PersonalizedDdiDownloadSource& source) -> std::optional<double> {
            if (source.name.ends_with("1")) {
                // Hangs past the window; it is abandoned and ends on its own.
                const auto limit = std::chrono::steady_clock::now() + 5s;
                while (!release->load() && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(5ms);
                return 1e9;
            }
            if (source.name.ends_with("2"))
                return std::nullopt;
            if (source.name.ends_with("3"))
                throw std::runtime_error("probe failed");
            return source.name.ends_with("4") ? 10.0 : 20.0;
        },
        300ms);
    release->store(true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(measured[0].first.name, "github-raw-mirror-5");
    EXPECT_EQ(measured[1].first.name, "github-raw-mirror-4");
}

TEST(DdiFailureTest, OneFilesFailure)
{
    const PersonalizedDdiAsset asset{"Image.dmg", "Image.dmg", std::string(40, 'c'), 1, std::nullopt, ""};
    const auto failure = [](const char* code, std::string message) {
        return std::make_exception_ptr(bridge::BridgePrerequisiteError(code, message));
    };
    const auto outcome = [&](const std::vector<std::exception_ptr>& failures) {
        try {
            raiseDdiDownloadFailure(asset, failures);
        } catch (const bridge::BridgePrerequisiteError& error) {
            return std::make_pair(error.code(), std::string(error.what()));
        }
        return std::make_pair(std::string(), std::string());
    };
    const auto limited = failure("developer_image_download_rate_limited", "limited");
    EXPECT_EQ(outcome({limited, limited}).first, "developer_image_download_rate_limited");
    EXPECT_EQ(outcome({limited, failure("developer_image_download_integrity_failed", "bad")}).first,
              "developer_image_download_integrity_failed");
    const auto many = outcome({failure("developer_image_download_failed", "one"), failure("developer_image_download_failed", "two"),
                               failure("developer_image_download_failed", "three"), failure("developer_image_download_failed", "four"),
                               failure("developer_image_download_failed", std::string(200, 'x'))});
    EXPECT_EQ(many.first, "developer_image_download_failed");
    EXPECT_EQ(many.second, "No verified source could provide Image.dmg. two; three; four; " + std::string(150, 'x'));
    EXPECT_EQ(outcome({}).first, "developer_image_download_failed");
}

} // namespace
