#pragma once
// The WebDriverAgent backend of a USB session: instead of the HID path it makes sure Developer
// Mode is on, starts the phone's runner through XCTest when it does not answer, opens a WebDriver
// session, announces readiness and turns the bridge's input frames into WebDriver calls
// (one-finger gestures, typed text, four hardware buttons). It serves exactly one UDID; any
// failure ends it with a WdaUsbError.
#include "BridgeLimits.h"
#include "async/AsyncEvent.h"
#include "async/AsyncLock.h"
#include "async/TaskGroup.h"
#include "channel/BridgeChannel.h"
#include "protocol/BridgeInputFrames.h"
#include "session/BridgeLockdownClient.h"
#include "wda/WdaGesture.h"
#include "wda/WdaRunnerClient.h"
#include "wda/XcTestStarter.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bridge::wda {

// What the backend takes from its build: the limits, the runner settings file and the XCTest start.
struct WdaEnvironment {
    BridgeLimits limits;
    std::filesystem::path settingsFile;
    XcTestStarter xctest = unavailableXcTestStarter();
};

// The program's own: its limits, "wda_devices.json" beside it, and the XCTest start it has.
std::shared_ptr<WdaEnvironment> systemWdaEnvironment();

using TouchDecoder = std::function<TouchBatchFrame(const nlohmann::json&)>;
using ButtonDecoder = std::function<ButtonEventFrame(const nlohmann::json&)>;

class WdaUsbBackend {
public:
    using Duration = BridgeLimits::Duration;
    static constexpr std::int64_t Generation = 1;

    // Fails with "device_identity_mismatch" when `udid` is empty or not the lockdown's.
    WdaUsbBackend(BridgeChannel& channel, BridgeLockdownClient& lockdown, std::string udid, TouchDecoder touchDecoder,
                  ButtonDecoder buttonDecoder, std::shared_ptr<const WdaEnvironment> environment);
    ~WdaUsbBackend();

    // The backend's whole life: returns when the channel's input ends.
    asio::awaitable<void> run();

    // One call at a time; an answer whose "value" carries a true "error" fails "wda_command_failed".
    asio::awaitable<nlohmann::json> request(std::string method, std::string path,
                                            std::optional<nlohmann::ordered_json> body, Duration timeout);
    asio::awaitable<nlohmann::json> request(std::string method, std::string path,
                                            std::optional<nlohmann::ordered_json> body = std::nullopt);
    asio::awaitable<nlohmann::json> status();
    asio::awaitable<std::string> find_runner();
    asio::awaitable<void> prepare();
    asio::awaitable<void> health_loop();
    asio::awaitable<void> input_loop();
    // One point of the gesture; `timestampNs` is the sender's wall-clock stamp.
    asio::awaitable<void> touch(const TouchPoint& point, std::optional<std::int64_t> timestampNs);

    const std::optional<std::string>& sessionId() const { return sessionId_; }

private:
    asio::awaitable<bool> answers();
    asio::awaitable<void> requireDeveloperMode();
    asio::awaitable<void> requireDeveloperImage();
    asio::awaitable<void> startRunner(const std::string& bundleId);
    asio::awaitable<void> pollUntilReady();
    asio::awaitable<void> runnerTask(std::shared_ptr<XcTestRun> run);
    asio::awaitable<void> waitRunnerEnd();
    asio::awaitable<void> openSession();
    asio::awaitable<void> serve();
    asio::awaitable<void> finish();
    asio::awaitable<void> applyFrame(const nlohmann::json& frame);
    asio::awaitable<void> applyTouchBatch(const nlohmann::json& frame);
    asio::awaitable<void> applyPasteText(const nlohmann::json& frame);
    asio::awaitable<void> applyButton(const nlohmann::json& frame);
    asio::awaitable<void> replayStroke(std::vector<GesturePoint> stroke);
    bool acceptSequence(const nlohmann::json& frame);
    std::string sessionPath(const std::string& tail) const;

    BridgeChannel& channel_;
    BridgeLockdownClient& lockdown_;
    std::string udid_;
    TouchDecoder touchDecoder_;
    ButtonDecoder buttonDecoder_;
    std::shared_ptr<const WdaEnvironment> environment_;
    const BridgeLimits& limits_;
    WdaRunnerClient runner_;
    AsyncLock requestLock_;
    std::optional<std::string> sessionId_;
    std::optional<std::vector<GesturePoint>> gesture_;
    std::optional<std::uint64_t> lastSeq_;
    TaskGroup runnerTasks_;
    bool ownsRunner_ = false;
    AsyncEvent runnerEnded_;
    std::exception_ptr runnerFailure_;
};

} // namespace bridge::wda
