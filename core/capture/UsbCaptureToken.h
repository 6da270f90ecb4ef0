#pragma once
// The process-wide USB capture token. A capture holds it while it switches a phone's USB
// configuration or restores it; the device refresh holds it while it lists phones, so a listing
// never races a configuration switch. A capture waits for the token, a refresh never does.
namespace capture {

// Waits until no one holds the token, then holds it for a capture.
void acquireUsbTokenForCapture();
void releaseUsbTokenAfterCapture();

// Takes the token without waiting and marks the refresh as its holder; false while a capture
// holds it. Several refreshes on different threads may hold it together.
bool tryAcquireUsbTokenForRefresh();
// Gives the token back if the refresh holds it and wakes a waiting capture.
void releaseUsbTokenAfterRefresh();

} // namespace capture
