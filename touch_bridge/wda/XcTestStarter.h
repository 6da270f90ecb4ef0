#pragma once
// How the backend starts the runner when it does not answer: an XCTest test configuration for
// the runner's bundle id, then the XCTest service run with it until the runner ends.
#include "session/BridgeLockdownClient.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace bridge::wda {

class XcTestRun {
public:
    virtual ~XcTestRun() = default;
    // Runs the XCTest service with the configuration; returns or fails when the runner ends.
    virtual asio::awaitable<void> run() = 0;
};

// Makes the test configuration for the runner (the caller bounds it in time).
using XcTestStarter =
    std::function<asio::awaitable<std::unique_ptr<XcTestRun>>(BridgeLockdownClient& lockdown, const std::string& bundleId)>;

// The starter of a build without the XCTest client: it fails with "ModeUnavailableError".
XcTestStarter unavailableXcTestStarter();

} // namespace bridge::wda
