/*
 * Polls the phone's USB state after a capture until it is back in normal operation, stepping in at
 * most twice along the way. restoreLibusb0Configuration runs a preflight, then hands an observe
 * and a disable callback to runUsbRestoreLoop. Each observe call updates counters in one
 * Libusb0RestoreObservation, which refers to the caller's local flags, so a request sent by the
 * disable callback is visible to the next poll. If the loop ends without a normal phone, a port
 * reconnect may follow, with its own bounded wait.
 */
#include "capture/Libusb0ConfigurationRestore.h"

#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>

namespace capture {
namespace {

using namespace std::chrono_literals;

// Counted from after the preflight, this gives the phone time to return by itself before the
// switch tool may run.
constexpr auto kFallbackDelay = 3s;
constexpr auto kManagementWait = 12s;
constexpr auto kPoll = 200ms;
// The configuration a phone shows when it is in its normal (usbmux) configuration.
constexpr std::uint8_t kNormalConfiguration = 3;

bool bothInterfacesStarted(const transport::ApplePnpStack& stack)
{
    return stack.parentStarted && stack.mediaStarted && stack.managementStarted;
}

const char* observationWord(UsbRestoreObservation code, bool normalNow)
{
    switch (code) {
    case UsbRestoreObservation::VerifiedNormal: return "verified_normal";
    case UsbRestoreObservation::StillQuickTime: return "fallback_validation_ready";
    default: return normalNow ? "normal_pending" : "missing";
    }
}

// Verdict 0 enables the fallback silently and verdict 1 enables it with a warning. Any other
// verdict disables it with a warning, and the observer then never reports StillQuickTime.
bool fallbackEnabledByPreflight(const CaptureUsbServices& services, std::string_view serial)
{
    const FilterChainCheck check = services.filterChainPreflight(serial);
    if (check.verdict == 0)
        return true;
    const bool unsafe = check.verdict == 1;
    diagnostics::logWithLevel(diagnostics::Warn, "usb_safety",
                              fmt::format("usb_configuration_restore backend=libusb0 fallback={} diagnostic={}",
                                          unsafe ? "guarded_exact_pnp" : "disabled", check.diagnostic));
    return unsafe;
}

// A phone in its normal configuration that the usbmux service does not list is cycled once on
// its hub port.
bool reconnectIsWarranted(const CaptureUsbServices& services, std::string_view serial)
{
    // The configuration must already be the normal one: a phone that is still in another
    // configuration is left alone here, whatever its interfaces show.
    if (services.activeConfiguration(serial) != kNormalConfiguration)
        return false;
    const transport::ApplePnpStack stack = services.pnpStack(serial);
    return stack.parentStarted && stack.managementStarted && !services.usbmuxPresent(serial);
}

// Any exception counts as a refused reconnect, so the caller still gets an outcome to return. Only
// exceptions derived from std::exception leave a log entry.
bool reconnectExactNormalPort(const CaptureUsbServices& services, const transport::UsbCaptureTarget& target)
{
    diagnostics::log("usb_configuration_restore backend=libusb0 action=reconnect_exact_normal_port");
    try {
        return services.reconnectUsbPort(target);
    } catch (const std::exception& error) {
        diagnostics::logWithLevel(diagnostics::Warn, "usb_reconnect", error.what());
    } catch (...) {
    }
    return false;
}

bool waitForManagementRestored(const CaptureUsbServices& services, std::string_view serial)
{
    platform::Clock& clock = *services.clock;
    const auto deadline = clock.monotonicNow() + kManagementWait;
    int consecutive = 0;
    while (clock.monotonicNow() < deadline) {
        bool normal = false;
        try {
            const transport::ApplePnpStack stack = services.pnpStack(serial);
            // A query that throws leaves normal false. While the port re-enumerates, that merely
            // resets the streak instead of ending the wait.
            normal = services.usbmuxPresent(serial) && bothInterfacesStarted(stack);
        } catch (...) {
        }
        consecutive = normal ? consecutive + 1 : 0;
        // Two good polls in a row are needed, so success takes at least one 200 ms pause. The
        // sequence good, bad, good, good succeeds on the fourth poll.
        if (consecutive >= 2)
            return true;
        clock.sleepFor(kPoll);
    }
    return false;
}

} // namespace

UsbRestoreObservation observeLibusb0Restore(Libusb0RestoreObservation& observation, const CaptureUsbServices& services)
{
    const bool usbmuxPresent = services.usbmuxPresent(observation.serial);
    const transport::ApplePnpStack stack = services.pnpStack(observation.serial);
    const bool pnpNormal = bothInterfacesStarted(stack);
    const bool normalNow = usbmuxPresent && pnpNormal;
    if (normalNow) {
        ++observation.consecutiveNormal;
        observation.consecutiveQuickTimeResidual = 0;
    } else {
        // The residual streak grows only while the parent node is started but an interface is not.
        // A vanished phone resets it, and so does a complete stack that usbmux does not list; that
        // last case is left to the reconnect step.
        observation.consecutiveNormal = 0;
        observation.consecutiveQuickTimeResidual =
            stack.parentStarted && !pnpNormal ? observation.consecutiveQuickTimeResidual + 1 : 0;
    }

    UsbRestoreObservation code = normalNow && observation.consecutiveNormal >= 2 ? UsbRestoreObservation::VerifiedNormal
                                                                                 : UsbRestoreObservation::NotSeen;
    // The fallback needs all four conditions. With the parent up and the media interface down from
    // the first poll, the residual streak reaches 2 on the second poll, but StillQuickTime still
    // waits until the 3 s delay has passed. Once a request was sent it is not reported again.
    if (observation.fallbackEnabled && !observation.requestSent && observation.consecutiveQuickTimeResidual >= 2
        && services.clock->monotonicNow() >= observation.fallbackReadyTime)
        code = UsbRestoreObservation::StillQuickTime;

    // Each flag has its own bit, so a change in any of them changes the mask. A normal phone gives
    // 8 + 4 + 2 + 1 = 15 before a request and 31 after one.
    const auto mask = static_cast<std::uint16_t>(16 * observation.requestSent + 8 * stack.managementStarted
                                                 + 4 * stack.mediaStarted + 2 * stack.parentStarted + usbmuxPresent);
    // loggedOnce makes the first poll log even if its mask is 0, the initial value. The tests for
    // 2 log the moment a streak reaches its threshold, when the mask itself may be unchanged.
    if (!observation.loggedOnce || mask != observation.lastLoggedStateMask || observation.consecutiveNormal == 2
        || observation.consecutiveQuickTimeResidual == 2) {
        diagnostics::log(fmt::format(
            "usb_configuration_restore backend=libusb0 observation={} usbmux_exact_present={} pnp_normal_stack={} "
            "parent_present={} mi00_media_started={} mi01_management_started={} request_sent={} stable_normal={} "
            "stable_quicktime_residual={}",
            observationWord(code, normalNow), usbmuxPresent, pnpNormal, stack.parentStarted, stack.mediaStarted,
            stack.managementStarted, observation.requestSent, observation.consecutiveNormal,
            observation.consecutiveQuickTimeResidual));
        observation.loggedOnce = true;
        observation.lastLoggedStateMask = mask;
    }
    return code;
}

UsbRestoreOutcome restoreLibusb0Configuration(const transport::UsbCaptureTarget& target, bool primaryRequestSent,
                                              const CaptureUsbServices& services)
{
    platform::Clock& clock = *services.clock;
    const bool fallbackEnabled = fallbackEnabledByPreflight(services, target.serial);
    bool requestSent = primaryRequestSent;
    // The last two members are references to the locals above, so those must outlive the
    // observation. If primaryRequestSent is true, the switch-tool fallback is ruled out from the
    // start.
    Libusb0RestoreObservation observation{0, false, 0, 0, clock.monotonicNow() + kFallbackDelay, target.serial,
                                          fallbackEnabled, requestSent};
    const auto observe = [&] { return observeLibusb0Restore(observation, services); };
    const auto disable = [&] {
        // Set before the tool runs, so that a throwing tool still counts as the one request and is
        // not asked for again.
        requestSent = true;
        services.restoreViaSwitchTool(target);
    };
    const UsbRestoreOutcome loop = runUsbRestoreLoop("libusb0", observe, disable, primaryRequestSent, clock);
    // The flag comes from the local variable, so it covers the primary request as well as the
    // fallback.
    UsbRestoreOutcome outcome{loop.normalObserved, requestSent};
    if (outcome.normalObserved)
        return outcome;

    bool warranted = false;
    try {
        warranted = reconnectIsWarranted(services, target.serial);
    } catch (...) {
    }
    if (!warranted)
        return outcome;
    const bool accepted = reconnectExactNormalPort(services, target);
    // A refused reconnect skips the wait of up to 12 s.
    const bool managementRestored = accepted && waitForManagementRestored(services, target.serial);
    diagnostics::log(fmt::format("usb_reconnect accepted={} management_restored={}", accepted, managementRestored));
    outcome.normalObserved = managementRestored;
    return outcome;
}

} // namespace capture
