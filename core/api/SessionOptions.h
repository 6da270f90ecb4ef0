#pragma once
// The caller's session options as every session create export checks and keeps them.
#include "TavrinCore.h"
#include "api/MultiSessionContext.h"

namespace api {

// Non-null, of the record's size, and every field within its range.
bool isValidCaptureOptions(const MirrorAbi::CaptureOptions* options);
SessionSettings sessionSettingsFrom(const MirrorAbi::CaptureOptions& options);

} // namespace api
