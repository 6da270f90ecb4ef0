#pragma once
// The orientation observer of a wired capture: the phone's capture mux served on loopback, its
// port announced, and SpringBoard's interface orientation sampled until the input ends.
#include "channel/BridgeChannel.h"
#include "session/CaptureMuxLayer.h"
#include "session/TouchSessionLimits.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

namespace bridge {

inline constexpr char kSpringBoardService[] = "com.apple.springboardservices";

struct OrientationObserverLimits {
    using Duration = TouchSessionLimits::Duration;
    Duration lockdown = std::chrono::seconds(5);
    Duration query = std::chrono::seconds(1);
    Duration samplePause = std::chrono::milliseconds(100);
    TouchSessionLimits session;
};

// Runs until the end of the input; throws when the observation cannot start or a frame is bad.
asio::awaitable<void> observe_orientation(BridgeChannel& ipc, const std::string& udid,
                                          std::shared_ptr<CaptureMuxLayer> captureMux,
                                          const OrientationObserverLimits& limits = {});

} // namespace bridge
