#pragma once
// Runs the built UsbTouchBridge as the GUI does: its standard input held open for the whole run
// (the bridge takes a closed input as the request to stop), its standard output collected, its
// standard error dropped. A bridge still running at the limit is ended through the child-ending
// helper and the run says so.
#include "platform/environment.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"

#include <chrono>
#include <string>
#include <vector>

namespace tavrin::test {

struct BridgeProcessRun {
    bool ended = false; // false: it outlived the limit and was ended
    int exitCode = -1;
    std::string output;
};

// `extraEnvironment` is added to this process's environment for the bridge.
inline BridgeProcessRun runBridgeWithInputOpen(std::vector<std::string> arguments, std::chrono::milliseconds limit,
                                               std::vector<std::pair<std::string, std::string>> extraEnvironment = {})
{
    platform::process::LaunchOptions options;
    if (!extraEnvironment.empty()) {
        auto environment = platform::env::snapshot();
        for (auto& entry : extraEnvironment) {
            std::erase_if(environment, [&](const auto& held) { return held.first == entry.first; });
            environment.push_back(std::move(entry));
        }
        options.environment = std::move(environment);
    }
    options.program = TAVRIN_TOUCH_BRIDGE_PATH;
    options.arguments = std::move(arguments);
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Null;
    auto child = platform::process::spawn(options);
    BridgeProcessRun run;
    const auto waited = child->wait(limit);
    if (waited.outcome != platform::process::WaitResult::Outcome::Exited) {
        endChild(child.get());
        return run;
    }
    run.ended = true;
    run.exitCode = waited.code;
    char buffer[4096];
    for (long count = 0; (count = child->read(buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(count));
    child->closeInput();
    return run;
}

} // namespace tavrin::test
