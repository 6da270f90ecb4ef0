#pragma once
// The stand-in bridge's session mode run through the bridge's own entry, input channel and session
// driver: the command-line checks, the bounded input queue and the failure events are the
// bridge's, and only the session itself is scripted (its event lines and pauses; it takes no
// frame, so the queue fills as the bridge's would behind a stalled session).
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace standin {

// Runs the bridge's entry with these arguments on the process's standard streams; the exit code.
int runScriptedBridge(const std::vector<std::string>& arguments, const std::vector<nlohmann::json>& steps);

} // namespace standin
