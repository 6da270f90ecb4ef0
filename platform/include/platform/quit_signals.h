#pragma once
// The termination requests of the session and the terminal (SIGTERM, SIGINT, SIGHUP), turned into
// a readable descriptor, so an event loop can end the program orderly on its own thread instead
// of inside a signal handler.
#include <system_error>

namespace platform::quit_signals {

// Installs the handlers once per process and returns the descriptor that becomes readable when
// one of the signals arrives (the same descriptor on every call); -1 and the error when the
// system refused. The descriptor is close-on-exec, so no child inherits it.
int install(std::error_code& error);

// Consumes what arrived so far without blocking; the last signal number, or 0 when none was
// pending.
int drain();

} // namespace platform::quit_signals
