#pragma once
// The process-wide USB capture token: one wired USB set-up or teardown at a time, and no wired
// device refresh while a capture switches a phone's configuration. A capture waits for it, a
// refresh never does. A session marks itself as holder with its own flag; the device refresh
// has one process-wide flag.
#include <atomic>

namespace capture {

// Blocks without a limit until the token is taken; returns at once when `held` is already set.
void acquireUsbCaptureToken(std::atomic<bool>& held);
// Gives the token back only when `held` was set; safe to call any number of times.
void releaseUsbCaptureToken(std::atomic<bool>& held);

// For a capture that keeps no flag of its own: each acquire is paired with one release.
void acquireUsbTokenForCapture();
void releaseUsbTokenAfterCapture();

// Never waits; false while a capture (or another refresh) holds the token.
bool tryAcquireUsbTokenForRefresh();
// Gives the token back if the refresh holds it and wakes one waiting capture.
void releaseUsbTokenAfterRefresh();

} // namespace capture
