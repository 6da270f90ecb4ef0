#pragma once
// The simulated phone's XCTest side over lockdown: testmanagerd (a test session named by its
// UUID and a control session) and the instruments' process control. They check the host's calls
// in order (the test session before the launch, the launch carrying that session in its
// environment, the pid authorized, the XCTestConfiguration naming the session and the runner's
// test bundle, the test plan started on channel -1) and then bring the stand-in runner up on
// port 8100. Knobs refuse the launch, end the runner before it is ready, or leave it never ready.
// A host may instead write the configuration into the runner's container (house_arrest) and name
// that file in the launch's environment: the runner then reads it there and asks for none.
#include "sim/usbmux/SimulatedPhone.h"
#include "sim/wda/SimAfc.h"
#include "sim/wda/SimWdaRunner.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::sim {

inline constexpr char kTestManagerServiceName[] = "com.apple.testmanagerd.lockdown.secure";
inline constexpr char kInstrumentsServiceName[] = "com.apple.instruments.remoteserver.DVTSecureSocketProxy";
inline constexpr std::int64_t kSimRunnerPid = 4242;

struct SimXcTestState {
    enum class Launch {
        Ready,        // the runner asks for its configuration and serves once the plan starts
        Refused,      // process control answers the launch with an NSError
        ExitsAtStart, // the runner exits before it asks: testmanagerd closes the test session
        NeverReady,   // the runner never asks
    };
    Launch launch = Launch::Ready;
    // Once serving, the runner exits after this long (never when zero); it also exits when its
    // test session closes.
    std::chrono::milliseconds exitAfter{0};
    // The runner's container, where a launch's "XCTestConfigurationFilePath" is looked for.
    std::shared_ptr<SimContainer> runnerContainer;

    mutable std::mutex lock;
    // What the host did, in order ("testmanagerd: <selector>", "processcontrol: <selector>"), and
    // the first call that broke the sequence (empty while none did).
    std::vector<std::string> calls;
    // Every message the host sent, written out again whole, beside the service it went to.
    std::vector<std::pair<std::string, std::string>> messages;
    std::string fault;
    std::string sessionUuid;  // the test session's 16 bytes
    std::string launchedBundle;
    std::vector<std::string> launchArguments;
    std::string configurationFile; // the configuration the runner read from its container

    std::vector<std::string> callsSoFar() const
    {
        std::lock_guard guard(lock);
        return calls;
    }
    std::string faultSoFar() const
    {
        std::lock_guard guard(lock);
        return fault;
    }
};

// Puts testmanagerd and the instruments server among the phone's lockdown services (both under
// TLS); the runner of `runner` is brought up when the test plan starts.
void addXcTestServices(SimulatedPhone& phone, std::shared_ptr<SimXcTestState> state,
                       std::shared_ptr<SimWdaRunnerState> runner);

} // namespace tavrin::sim
