#pragma once
// The session records both kinds of session export share: the status a caller reads back, and
// what a stop's final status means for the caller.
#include "TavrinCore.h"
#include "api/MultiSessionContext.h"

#include <cstdint>
#include <optional>
#include <string>

namespace api {

// Every field after `size`; `size` stays the caller's.
void fillCaptureStatus(MirrorAbi::CaptureStatus& record, const capture::CaptureSessionStatus& status);

struct StopFailure {
    std::int32_t code = 0;
    std::u16string message;
};
// -11 when the USB restore failed at stop, -12 when the normal USB configuration was not seen
// afterwards; none for a clean stop.
std::optional<StopFailure> stopOutcome(const capture::CaptureSessionStatus& status);

} // namespace api
