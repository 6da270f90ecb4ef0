/*
 * Lets one lease at a time hold the gate and makes the others wait for a limited time. The lease
 * remembers what its run has tried and holds, while free_, guarded by mutex_, is the state shared
 * by all runs.
 */
#include "transport/UsbRestoreGate.h"
#include "log/DiagnosticLog.h"

#include <fmt/format.h>

namespace transport {

UsbRestoreGate& UsbRestoreGate::process()
{
    static UsbRestoreGate gate;
    return gate;
}

bool UsbRestoreGate::acquire(UsbRestoreLease& lease, std::string_view deviceFingerprint)
{
    // Tested before tried, since a lease that holds the gate has also tried.
    if (lease.held)
        return true;
    if (lease.tried)
        return false;
    // Set before the wait, so a run that timed out does not wait a second time.
    lease.tried = true;
    lease.deviceFingerprint = deviceFingerprint;
    diagnostics::log(fmt::format("usb_restore_gate acquire_begin device_fp={} timeout_ms={}", deviceFingerprint,
                                 timeout_.count()));
    bool taken = false;
    {
        // The inner scope unlocks the mutex before anything is logged.
        std::unique_lock lock(mutex_);
        // Monotonic: a clock step must neither fire nor stall the limit.
        taken = released_.wait_for(lock, timeout_, [&] { return free_; });
        if (taken)
            free_ = false;
    }
    if (!taken) {
        diagnostics::logWithLevel(diagnostics::Warn, "usb_restore_gate",
                                  fmt::format("usb_restore_gate timeout device_fp={} action=skip_restore_controls",
                                              deviceFingerprint));
        return false;
    }
    lease.held = true;
    diagnostics::log(fmt::format("usb_restore_gate acquired=true device_fp={}", deviceFingerprint));
    return true;
}

void UsbRestoreGate::release(UsbRestoreLease& lease)
{
    // Makes a repeated release, or one after a time-out, harmless to another run's hold.
    if (!lease.held)
        return;
    lease.held = false;
    {
        std::lock_guard lock(mutex_);
        free_ = true;
    }
    released_.notify_one();
    diagnostics::log(fmt::format("usb_restore_gate released device_fp={}", lease.deviceFingerprint));
}

} // namespace transport
