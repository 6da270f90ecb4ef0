#pragma once
// Connections of our own to the X server. Errors on them are recorded for the caller to read
// instead of ending the process (Xlib's default); errors on a host's connections still reach the
// handler that was installed before.
#include <X11/Xlib.h>

#include <string>

namespace platform::x11 {

// Opens a connection to the display named by DISPLAY; nullptr when none can be reached.
Display* openConnection();
void closeConnection(Display* display);
// Runs XSync and returns the error code of the first failed request since the last call
// (Success when none failed).
int syncAndTakeError(Display* display);

} // namespace platform::x11
