#pragma once
// The npm package appium-ios-remotexpc (tests/interop/remotexpc) as an independent peer: its
// scripts run by Node.js print "name<TAB>value" lines, messages written as hex.
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

inline const std::filesystem::path kRemoteXpcPeerFolder = TAVRIN_REMOTEXPC_PEER_DIR;

// Runs one of the peer's scripts with Node.js; fails the test when the peer is not installed.
inline std::string runNodePeer(const std::string& script, const std::vector<std::string>& arguments)
{
    const auto node = findProgram("node");
    if (!node) {
        ADD_FAILURE() << "Node.js (node) is not installed";
        return {};
    }
    if (!std::filesystem::exists(kRemoteXpcPeerFolder / "node_modules/appium-ios-remotexpc")) {
        ADD_FAILURE() << "the npm peer is not installed: run scripts/node_peers.sh";
        return {};
    }
    std::vector<std::string> argv{node->string(), (kRemoteXpcPeerFolder / script).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = runChildProgram(argv, std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << script << " failed:\n" << result.output;
    return result.output;
}

// "name<TAB>value" lines, in their order.
inline std::vector<std::pair<std::string, std::string>> tabbedLines(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return lines;
}

inline std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace tavrin::test
