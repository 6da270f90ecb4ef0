// The simulated phone's RemotePairing side against an independent host, the npm package
// appium-ios-remotexpc run by Node.js (tests/interop/remotexpc/pair_verify.mjs): pair setup with
// the PIN, pair verify with the record it kept, and the encrypted request for the tunnel's
// listener. The phone is the one the bridge's own tests pair with, so both hosts agree on it.
#include "SimulatedPairingPhone.h"

#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

constexpr char kUdid[] = "00008110-000A1B2C3D4E5F60";
const std::filesystem::path kPeerFolder = TAVRIN_REMOTEXPC_PEER_DIR;

tavrin::test::ChildResult pairAndVerify(const tavrin::test::SimulatedPairingPhone& phone,
                                        const std::filesystem::path& home)
{
    const auto node = tavrin::test::findProgram("node");
    if (!node)
        return {-1, "Node.js (node) is not installed", false};
    // Its pair records go under $HOME, a folder of this test's own.
    return tavrin::test::runChildProgram({"/usr/bin/env", "HOME=" + home.string(), node->string(),
                                          (kPeerFolder / "pair_verify.mjs").string(), "127.0.0.1",
                                          std::to_string(phone.port()), phone.identifier()},
                                         std::chrono::seconds(60));
}

TEST(IndependentHostPairing, PairsVerifiesAndIsGivenTheTunnelsListener)
{
    ASSERT_TRUE(std::filesystem::exists(kPeerFolder / "node_modules/appium-ios-remotexpc"))
        << "the npm peer is not installed: run scripts/node_peers.sh";
    tavrin::test::TempDir folder;
    tavrin::test::SimulatedPairingPhone phone(kUdid, folder / "phone.json");
    ASSERT_NE(phone.port(), 0);

    auto result = pairAndVerify(phone, folder.path());
    // The two sides hash the shared secret S apart when its first byte is zero (padded to the
    // group's width there, as it is here not): one pair setup in 256 fails its proof. A second,
    // with fresh secrets, tells that apart from a real disagreement.
    if (result.exitCode != 0 && result.output.find("WRONG_PIN") != std::string::npos)
        result = pairAndVerify(phone, folder.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(std::string("paired ") + kUdid), std::string::npos)
        << "the phone's identity from its last setup message:\n" << result.output;
    EXPECT_NE(result.output.find("\nverified\n"), std::string::npos) << result.output;
    std::smatch listener;
    ASSERT_TRUE(std::regex_search(result.output, listener, std::regex("listener ([0-9]+) psk ([0-9]+)")))
        << result.output;
    EXPECT_NE(std::stoi(listener[1].str()), 0);
    EXPECT_EQ(listener[2].str(), "32") << "the tunnel's pre-shared key";
}

} // namespace
