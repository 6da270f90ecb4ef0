#pragma once
// The session factory of test builds: every wired session the C interface creates is a
// ScriptedCaptureSession following the current script.
#include "sim/capture/ScriptedCaptureSession.h"

#include <cstddef>
#include <memory>

namespace tavrin::sim {

// Without a script set, sessions play a synthetic stream after 200 ms of USB activation.
void setCaptureScript(CaptureScript script);
// The session most recently created (also one that failed to start), while it is alive.
std::shared_ptr<ScriptedCaptureSession> lastScriptedSession();
std::size_t scriptedSessionsCreated();

} // namespace tavrin::sim
