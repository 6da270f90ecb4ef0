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

// A program that loads the library follows each session's sound through the file named by
// TAVRIN_SCRIPTED_AUDIO_LOG: one line "<udid> created <0|1>" per session with the sound it was
// created with, and "<udid> switched <0|1>" per switch of its sound.
void noteAudio(const std::string& udid, const char* event, bool enabled);

} // namespace tavrin::sim
