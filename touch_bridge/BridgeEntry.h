#pragma once
// The bridge program's entry: checks the command line in order (a usage error prints the usage
// line and the message on standard error and ends with 2), runs exactly one mode on one event
// loop in the calling thread, and turns the mode's outcome into output and an exit code.
#include "BridgeLimits.h"
#include "BridgeModes.h"
#include "channel/InputSource.h"
#include "channel/OutputSink.h"

#include <memory>
#include <string>
#include <vector>

namespace bridge {

struct BridgeStreams {
    std::shared_ptr<InputSource> input;
    OutputSink* output = nullptr;
    OutputSink* error = nullptr;
};

int run_bridge(const std::vector<std::string>& arguments, BridgeModes& modes, const BridgeStreams& streams,
               const BridgeLimits& limits = {});

} // namespace bridge
