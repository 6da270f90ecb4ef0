#pragma once
// What the fetch tests against hosts on the wire share: a fixture that clears the proxy and token
// variables, makes the test bed, starts hosts and runs one fetch into an outcome.
#include "sim/ddi_server/DdiTestBed.h"

#include "BridgeErrors.h"
#include "ddi/PersonalizedDdiFetcher.h"
#include "support/PrivateLoopbackNetwork.h"

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::test {

// Whether this test process has a mount namespace of its own (set up by main).
extern bool ddiPrivateMounts;

using bridge::ddi::DdiBundlePaths;
using bridge::ddi::DdiFetchRequest;
using bridge::ddi::DdiSettings;
using bridge::ddi::PersonalizedDdiFetcher;

struct Outcome {
    std::string code;
    std::string message;
    std::optional<DdiBundlePaths> paths;
};

inline std::size_t countContaining(const std::vector<std::string>& lines, std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class DdiFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tavrin::test::hasPrivateLoopbackNetwork())
            GTEST_SKIP() << "needs a private loopback network (root)";
        for (const char* name : {"TAVRIN_GITHUB_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "TAVRIN_GITHUB_TOKEN",
                                 "TAVRIN_DDI_GITHUB_REF", "https_proxy", "http_proxy", "all_proxy"})
            platform::env::unset(name);
    }

    void makeBed(std::size_t imageSize = 300000, const std::string& build = "27A5228h")
    {
        bed = std::make_unique<DdiTestBed>(imageSize, build);
        ASSERT_TRUE(bed->ready()) << "openssl could not make the test certificates";
    }

    PersonalizedDdiFetcher fetcher(const DdiSettings& settings, const bridge::BridgeLimits& limits = {}) const
    {
        return PersonalizedDdiFetcher(bridge::ddi::DdiNetwork{settings, bridge::ddi::configuredDdiReference(settings), limits},
                                      bridge::ddi::DdiCache(bed->cacheDirectory(), "27A5228h"));
    }

    Outcome fetch(PersonalizedDdiFetcher& client, const DdiFetchRequest& request = {})
    {
        try {
            return {"", "", client.fetchAutomatic(request)};
        } catch (const bridge::BridgePrerequisiteError& failure) {
            return {failure.code(), failure.what(), std::nullopt};
        }
    }

    std::unique_ptr<tavrin::test::DdiHttpsHost> host(const std::string& address, const nlohmann::json& routes)
    {
        auto started = bed->startHost(address, routes);
        EXPECT_TRUE(started->started()) << "the HTTPS host " << address << " did not start within 15 s";
        return started;
    }

    std::unique_ptr<DdiTestBed> bed;
};

} // namespace tavrin::test
