#pragma once
// The limits of the HID session (its gate, the input appliers, the pasteboard and the text
// requests), in one record so that a test can scale them all at once.
#include "BridgeLimits.h"
#include "gate/HidGateLimits.h"
#include "input/InputLimits.h"
#include "pasteboard/PasteboardLimits.h"

namespace bridge {

struct HidSessionLimits {
    HidGateLimits gate;
    InputLimits input;
    PasteboardLimits pasteboard;
    BridgeLimits bridge;

    HidSessionLimits scaled(double factor) const
    {
        return {gate.scaled(factor), input.scaled(factor), pasteboard.scaled(factor), bridge.scaled(factor)};
    }
};

} // namespace bridge
