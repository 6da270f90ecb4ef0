#pragma once
// npm packages as independent peers (appium-ios-remotexpc in tests/interop/remotexpc and the
// others beside it): their scripts run by Node.js print "name<TAB>value" lines, messages as hex.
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

// Runs `script` of the npm folder `folder` with Node.js; fails the test when `package` is not
// installed there.
inline std::string runNodeScript(const std::filesystem::path& folder, const std::string& package,
                                 const std::string& script, const std::vector<std::string>& arguments)
{
    const auto node = findProgram("node");
    if (!node) {
        ADD_FAILURE() << "Node.js (node) is not installed";
        return {};
    }
    if (!std::filesystem::exists(folder / "node_modules" / package)) {
        ADD_FAILURE() << "the npm peer is not installed: run scripts/node_peers.sh";
        return {};
    }
    std::vector<std::string> argv{node->string(), (folder / script).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = runChildProgram(argv, std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << script << " failed:\n" << result.output;
    return result.output;
}

// Runs one of appium-ios-remotexpc's scripts.
inline std::string runNodePeer(const std::string& script, const std::vector<std::string>& arguments)
{
    return runNodeScript(kRemoteXpcPeerFolder, "appium-ios-remotexpc", script, arguments);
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
