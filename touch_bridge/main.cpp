// UsbTouchBridge: the touch bridge program.
#include "BridgeEntry.h"
#include "qt/capture_mux/QuilletCaptureMuxLayer.h"
#include "session/SessionModes.h"

#include "platform/standard_streams.h"

int main(int argc, char** argv)
{
    // A reader that closed its end is a write error, not the end of the program.
    platform::stdio::ignoreBrokenPipe();
    bridge::SessionModes modes(quillet::makeCaptureMuxLayer());
    bridge::BridgeStreams streams{bridge::standardInput(), &bridge::standardOutput(), &bridge::standardError()};
    return bridge::run_bridge(std::vector<std::string>(argv + 1, argv + argc), modes, streams);
}
