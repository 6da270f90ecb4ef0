#pragma once
// Ending the own process at once: no destructors, no exit handlers, no flushing of buffered
// streams. Whatever must survive has to be on disk before the call.

namespace platform {

// Ends the process with `exitCode`. Returns only when the system refused, with its error code.
int terminateCurrentProcess(int exitCode);

} // namespace platform
