#pragma once
// The USB side of a run's end, the same for a stop and a failure: token, audio off, quiesce,
// drain, restore, finalisation, gate and token back.
namespace capture {

class CaptureSession;
struct CaptureRunContext;

// Returns whether the normal configuration was observed; `report` lets the finalisation set the
// unconfirmed-restore status.
bool tearDownCaptureRun(CaptureSession& session, CaptureRunContext& run, bool report);

} // namespace capture
