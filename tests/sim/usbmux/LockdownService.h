#pragma once
// What a simulated phone's lockdown service answers to one request, whatever carries it (a
// tunnel of the simulated usbmuxd, or a connection of the simulated phone's own mux).
#include "device/PropertyList.h"
#include "sim/usbmux/SimulatedPhone.h"

#include <optional>

namespace tavrin::sim {

enum class LockdownStep {
    Continue,           // answer (when there is one) and read the next request
    End,                // answer (when there is one) and close
    StallUntilClose,    // say nothing more until the client closes
    BadLengthThenStall, // send a frame length of 0, then stall
};

struct LockdownAnswer {
    std::optional<plist::Value> reply;
    LockdownStep step = LockdownStep::Continue;
};

LockdownAnswer answerLockdown(const SimulatedPhone& phone, const plist::Value& request);
plist::Value lockdownValues(const SimulatedPhone& phone);

} // namespace tavrin::sim
