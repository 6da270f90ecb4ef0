#pragma once
// A stand-in for the phone's WebDriverAgent runner on device port 8100: it answers the WebDriver
// calls the bridge makes with JSON and records every request. Its knobs make it absent (not
// started yet, or exited), silent, refuse calls with an "error" value, report a bad screen size
// or take its time over gestures. One state per phone, shared by all its connections.
#include "sim/usbmux/PortService.h"
#include "sim/usbmux/SimulatedPhone.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::sim {

inline constexpr char kWdaRunnerServiceName[] = "tavrin.sim.wda-runner";
inline constexpr std::uint16_t kWdaRunnerPort = 8100;

struct RecordedHttpRequest {
    std::string method;
    std::string path;
    std::string body; // as sent
    std::chrono::steady_clock::time_point at; // when the whole request had arrived
};

struct SimWdaRunnerState {
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    // Serving: false until started (or after it exits); connections then close at once.
    bool running = true;
    // Reads requests and never answers.
    bool silent = false;
    // The "value" of every answer carries {"error": ...} on paths that contain this text.
    std::string errorOnPath;
    // The "value" of the window-size answer.
    nlohmann::json windowSize = {{"width", 390}, {"height", 844}};
    // How long an actions request takes to answer.
    std::chrono::milliseconds gestureDelay{0};
    // The "sessionId" the session answer carries (at the top level, or inside "value").
    std::string sessionId = "5C0D7E1A-5E55-4B1D-9A11-000000000001";
    bool sessionIdInValue = false;
    std::vector<RecordedHttpRequest> requests;

    std::vector<RecordedHttpRequest> snapshot() const
    {
        std::lock_guard guard(lock);
        return requests;
    }
    void setRunning(bool value)
    {
        {
            std::lock_guard guard(lock);
            running = value;
        }
        changed.notify_all();
    }
    // Waits until `count` requests whose path ends with `suffix` were recorded, within `limit`.
    bool waitForRequests(const std::string& suffix, std::size_t count, std::chrono::milliseconds limit) const;
};

std::unique_ptr<PortService> wdaRunnerService(std::shared_ptr<SimWdaRunnerState> state);

// Puts the runner on the phone's port 8100.
void addWdaRunner(SimulatedPhone& phone, std::shared_ptr<SimWdaRunnerState> state);

} // namespace tavrin::sim
