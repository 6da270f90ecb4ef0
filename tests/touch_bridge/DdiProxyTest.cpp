// The image fetch through real proxies (tinyproxy for HTTP CONNECT, microsocks for SOCKS5) when
// the direct road to the repository is blocked: the proxies are tried in the order of the
// variables, one that cannot reach the host gives way to the next, and the bytes (metadata and
// files) come through the proxy that works.
#include "DdiFetchFixture.h"
#include "sim/ddi_server/DdiProxyServer.h"

namespace {
namespace fs = std::filesystem;
using namespace tavrin::test;

// Every route of the host answers only connections from `allowed`; others end unanswered.
nlohmann::json onlyFrom(nlohmann::json routes, const std::vector<std::string>& allowed)
{
    for (auto& [path, route] : routes.items())
        route["only_from"] = allowed;
    return routes;
}

TEST_F(DdiFetchTest, BlockedDirectRoadFallsBackToTheProxiesInTheirOrder)
{
    TempDir proxyFolder;
    // tinyproxy that tunnels only to port 8443: it cannot reach the hosts on 443.
    DdiProxyServer narrow(proxyFolder.path(), {DdiProxyServer::Kind::HttpConnect, "127.0.0.40", 8888, "127.0.0.41", 8443});
    DdiProxyServer tinyproxy(proxyFolder.path(), {DdiProxyServer::Kind::HttpConnect, "127.0.0.42", 8888, "127.0.0.43", {}});
    DdiProxyServer microsocks(proxyFolder.path(), {DdiProxyServer::Kind::Socks5, "127.0.0.44", 1080, "127.0.0.45", {}});
    ASSERT_TRUE(narrow.started() && tinyproxy.started() && microsocks.started())
        << "tinyproxy and microsocks did not listen within 15 s";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> variables;
        const DdiProxyServer* through;
    } cases[] = {
        {"a dead proxy, then tinyproxy",
         {{"TAVRIN_GITHUB_PROXY", "http://127.0.0.46:3128"}, {"HTTPS_PROXY", tinyproxy.url()},
          {"ALL_PROXY", microsocks.url()}},
         &tinyproxy},
        {"a proxy that refuses the port, then microsocks",
         {{"TAVRIN_GITHUB_PROXY", narrow.url()}, {"HTTPS_PROXY", microsocks.url()}, {"HTTP_PROXY", tinyproxy.url()}},
         &microsocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeBed();
        for (const auto& [name, value] : c.variables)
            platform::env::set(name, value);
        const std::vector<std::string> proxies{narrow.outgoing(), tinyproxy.outgoing(), microsocks.outgoing()};
        auto api = host(kApiHost, onlyFrom(bed->apiRoutes("main", kRevision), proxies));
        auto raw = host(kRawHost, onlyFrom(bed->rawRoutes(kRevision), proxies));
        auto client = fetcher(bed->settings());
        DdiFetchRequest request;
        request.forceRefresh = true; // the metadata asks the API, through the same fallback
        const Outcome outcome = fetch(client, request);
        for (const auto& [name, value] : c.variables)
            platform::env::unset(name);
        ASSERT_TRUE(outcome.paths) << outcome.code << ": " << outcome.message;

        const std::string via = " " + c.through->outgoing();
        const auto apiRequests = api->requests();
        ASSERT_GE(apiRequests.size(), 2u);
        EXPECT_NE(apiRequests.front().find("/commits/main "), std::string::npos) << apiRequests.front();
        EXPECT_NE(apiRequests.front().find(" 127.0.0.1"), std::string::npos) << "the API is asked directly first";
        EXPECT_EQ(countContaining(apiRequests, "/commits/main "), 2u) << "once directly, once through the proxy";
        EXPECT_EQ(countContaining(apiRequests, via), apiRequests.size() - countContaining(apiRequests, " 127.0.0.1"))
            << "every answered metadata request came through the working proxy";
        const auto rawRequests = raw->requests();
        for (const auto& asset : bed->assets())
            EXPECT_EQ(countContaining(rawRequests, asset.upstream_name + " - -" + via), 1u)
                << asset.upstream_name << " arrived through " << c.through->url();
        for (const std::string& other : proxies) {
            if (other != c.through->outgoing()) {
                EXPECT_EQ(countContaining(rawRequests, " " + other) + countContaining(apiRequests, " " + other), 0u)
                    << "no request reached the hosts through " << other;
            }
        }
        for (const auto& asset : bed->assets())
            EXPECT_EQ(fs::file_size(outcome.paths->at(0).parent_path() / asset.local_name),
                      static_cast<std::uintmax_t>(asset.size));
    }
}

} // namespace
