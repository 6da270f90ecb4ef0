#pragma once
// The setup check: whether the phone trusts this computer, whether Developer Mode is on and, for
// wireless control, whether Wi-Fi sync is on. Every failure becomes one of the result's outcomes.
#include "session/TouchSessionLimits.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace bridge {

struct SetupCheckLimits {
    using Duration = TouchSessionLimits::Duration;

    // The whole check: while mirroring, when trust may be requested, otherwise.
    Duration whileMirroring = std::chrono::seconds(6);
    Duration withTrustRequest = std::chrono::seconds(75);
    Duration plain = std::chrono::seconds(20);
    // The user's answer to the trust dialog.
    Duration trustAnswer = std::chrono::seconds(60);
    // The Developer Mode reveal service's close.
    Duration serviceClose = std::chrono::seconds(2);
    TouchSessionLimits session;

    SetupCheckLimits scaled(double factor) const;
};

struct SetupCheckRequest {
    std::string udid;
    bool wireless = false;
    bool requestTrust = false;
    bool projectionActive = false;
};

// The `SetupCheckResult` object; never fails.
asio::awaitable<nlohmann::ordered_json> check_setup_async(const SetupCheckRequest& request,
                                                          const SetupCheckLimits& limits = {});

} // namespace bridge
