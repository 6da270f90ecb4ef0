/*
 * Brings a phone back to its normal USB configuration after a capture and reports when that could
 * not be confirmed. runUsbRestoreLoop holds the polling logic and reaches the device only through
 * the observe and disable callbacks; restoreQtUsbConfiguration supplies them for the libusb-1.0
 * backends. The libusb0 path first decides whether a restore should run at all and notes that in
 * the UsbRestoreRecord. finalizeUsbConfigurationRestore then reads the same record, so it has to
 * come last.
 */
#include "capture/UsbConfigurationRestore.h"
#include "log/DiagnosticLog.h"
#include "platform/environment.h"
#include "device/AppleUsbDeviceTree.h"
#include "transport/LibusbContext.h"
#include "transport/LibusbSelection.h"
#include "transport/QtUsbConnection.h"

#include <fmt/format.h>

#include <chrono>

namespace capture {
namespace {

using namespace std::chrono_literals;

constexpr auto kRestoreWindow = 12s;
constexpr auto kRestorePoll = 200ms;

} // namespace

// Polls until the phone is seen normal or the window runs out. Once a switch request is out, a
// plain Normal reading may still describe the phone before it re-enumerates, so it counts only
// after the phone has been missing once. With primaryRequestSent, the readings Normal, NotSeen,
// Normal succeed on the third; without it the first Normal is enough.
UsbRestoreOutcome runUsbRestoreLoop(std::string_view backendName, const std::function<UsbRestoreObservation()>& observe,
                                    const std::function<void()>& disable, bool primaryRequestSent,
                                    platform::Clock& clock)
{
    bool normal = false;
    bool disableRequested = false;
    bool mustSeeDeparture = primaryRequestSent;
    bool departureSeen = false;
    auto deadline = clock.monotonicNow() + kRestoreWindow;
    while (true) {
        if (clock.monotonicNow() >= deadline) {
            diagnostics::log(fmt::format("usb_configuration_restore backend={} result=timeout disable_requested={}",
                                         backendName, disableRequested));
            return {false, disableRequested};
        }
        UsbRestoreObservation seen = UsbRestoreObservation::NotSeen;
        try {
            // A reading that throws stays NotSeen, so while a departure is awaited it counts as
            // one.
            seen = observe();
        } catch (...) {
        }
        bool act = false;
        switch (seen) {
        // A verified reading needs no departure and ends the loop at once.
        case UsbRestoreObservation::VerifiedNormal: normal = true; break;
        case UsbRestoreObservation::Normal: normal = normal || !mustSeeDeparture || departureSeen; break;
        case UsbRestoreObservation::NotSeen: departureSeen = departureSeen || mustSeeDeparture; break;
        case UsbRestoreObservation::StillQuickTime:
            // The disable request goes out at most once. If a primary request was sent and the
            // phone never leaves, this stays false and the loop times out without a disable.
            if (!disableRequested && (!mustSeeDeparture || departureSeen)) {
                // The new request starts a new wait: an earlier departure says nothing about it
                // and is forgotten.
                disableRequested = mustSeeDeparture = true;
                departureSeen = false;
                act = true;
            }
            break;
        }
        if (normal) {
            diagnostics::log(fmt::format("usb_configuration_restore backend={} result=normal disable_requested={}",
                                         backendName, disableRequested));
            return {true, disableRequested};
        }
        if (act) {
            diagnostics::log(fmt::format("usb_configuration_restore backend={} action=disable_requested", backendName));
            // A failed disable does not end the loop. It still counts as requested, and the phone
            // is watched for another window.
            try {
                disable();
            } catch (const std::exception& error) {
                diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                          fmt::format("usb_configuration_restore backend={} action=disable_failed "
                                                      "error={}",
                                                      backendName, error.what()));
            } catch (...) {
                diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                          fmt::format("usb_configuration_restore backend={} action=disable_failed "
                                                      "error=unknown",
                                                      backendName));
            }
            // The phone gets a full 12 s from the request on. As this happens at most once,
            // polling spans about two windows, plus the time the callbacks take.
            deadline = clock.monotonicNow() + kRestoreWindow;
        }
        clock.sleepFor(kRestorePoll);
    }
}

// Each poll opens a new libusb context and drops it before the sleep, so none is held between
// readings. This observer never reports VerifiedNormal, so after a request a departure has to be
// seen.
UsbRestoreOutcome restoreQtUsbConfiguration(bool useUsbDk, const transport::UsbCaptureTarget& target,
                                            bool primaryRequestSent, platform::Clock& clock)
{
    const auto observe = [&] {
        transport::LibusbContext context(useUsbDk);
        const auto identity = transport::inspectLibusbDevice(context.context(), target, false);
        if (!identity)
            return UsbRestoreObservation::NotSeen;
        return identity->quickTimeInterfacePresent ? UsbRestoreObservation::StillQuickTime
                                                   : UsbRestoreObservation::Normal;
    };
    const auto disable = [&] {
        transport::LibusbContext context(useUsbDk);
        transport::deactivateQuickTimeLibusb(context.context(), target);
    };
    return runUsbRestoreLoop(useUsbDk ? "usbdk" : "libusb1", observe, disable, primaryRequestSent, clock);
}

// Only the exact value "0" turns this off; an unset variable compares unequal and so means keep.
bool keepQuickTimeOnNoPing()
{
    return platform::env::get("TAVRIN_USB_KEEP_QUICKTIME_ON_NO_PING") != "0";
}

void restoreLibusb0AfterCapture(UsbRestoreRecord& record, Libusb0RunFlags flags,
                                const std::function<UsbRestoreOutcome()>& restore, transport::UsbRestoreGate& gate)
{
    // Set before any early return, so that finalizeUsbConfigurationRestore also looks at the
    // skipped and refused cases.
    record.attempted = true;
    if (flags.newlyActivated && !flags.pingReceived && keepQuickTimeOnNoPing()) {
        // A phone that never answered is left as it is: switching it back would only make the
        // next capture wait for another activation.
        record.outcome.normalObserved = true;
        diagnostics::log(fmt::format("usb_configuration_restore backend=libusb0 action=skip_restore "
                                     "reason=no_ping_after_activation keep_quicktime_configuration=true device_fp={}",
                                     record.deviceFingerprint));
        return;
    }
    // Here the outcome is left as it was, so the skip is not passed off as a confirmed restore.
    if (!flags.interfaceReady) {
        diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                  fmt::format("usb_configuration_restore backend=libusb0 action=skip_control "
                                              "reason=quicktime_interface_not_ready device_fp={}",
                                              record.deviceFingerprint));
        return;
    }
    // A lease already held is reused. If the gate refuses, restore is not run and leaseAcquired is
    // not set here.
    if (!record.lease.held && !gate.acquire(record.lease, record.deviceFingerprint))
        return;
    record.leaseAcquired = true;
    record.outcome = restore();
}

// Returns true when no restore was attempted or the normal configuration was noted, which includes
// the deliberate skip after a missing ping. With report false an unconfirmed restore just returns
// false, without the device queries, the warning or the callback.
bool finalizeUsbConfigurationRestore(UsbRestoreRecord& record, bool report)
{
    if (!record.attempted)
        return true;
    diagnostics::log(fmt::format("usb_configuration_restore finalized device_fp={} normal_observed={} "
                                 "disable_requested={} primary_request_sent={}",
                                 record.deviceFingerprint, record.outcome.normalObserved,
                                 record.outcome.disableRequested, record.primaryRequestSent));
    if (record.outcome.normalObserved || !report)
        return record.outcome.normalObserved;
    const std::optional<std::uint8_t> active = transport::readActiveConfigurationFromHub(record.serial);
    const transport::ApplePnpStack stack = transport::inspectApplePnpStack(record.serial);
    // active_configuration prints 0 when the hub gave no value; active_configuration_known tells
    // that apart from a real 0.
    diagnostics::logWithLevel(diagnostics::Warn, "usb",
                              fmt::format("usb_restore_unavailable device_fp={} active_configuration_known={} "
                                          "active_configuration={} parent_started={} media_started={} "
                                          "management_started={}",
                                          record.deviceFingerprint, active.has_value(), active.value_or(0),
                                          stack.parentStarted, stack.mediaStarted, stack.managementStarted));
    if (record.reportUnconfirmed)
        record.reportUnconfirmed({CaptureFailureKind::UsbConnection, CaptureFailureStage::SessionTeardown,
                                  progress::kTeardownUnconfirmed, std::u16string(kRestoreUnconfirmedMessage)});
    return false;
}

} // namespace capture
