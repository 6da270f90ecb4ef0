#pragma once
// The limits of the touch session's road to the phone, in one record so that a test can scale
// them and still run the real code paths.
#include <chrono>

namespace bridge {

inline constexpr double LOCKDOWN_CLEANUP_TIMEOUT_SECONDS = 2.0;
inline constexpr double LOCKDOWN_CONNECT_TIMEOUT_SECONDS = 15.0;
inline constexpr int LOCKDOWN_CONNECT_ATTEMPTS = 4;
inline constexpr double LOCKDOWN_RETRY_DELAY_SECONDS = 0.35;
inline constexpr double CAPTURE_MUX_RETRY_DELAY_SECONDS = 0.75;
inline constexpr double HID_RECOVERY_READY_TIMEOUT_SECONDS = 45.0;
inline constexpr int HID_SERVICE_REGISTRATION_ATTEMPTS = 12;
inline constexpr int HID_RECOVERY_ATTEMPTS = 3;
inline constexpr double HID_CLEANUP_TIMEOUT_SECONDS = 2.0;
inline constexpr double TRANSPORT_FAILURE_POLL_SECONDS = 0.1;
inline constexpr double REMOTE_PAIRING_PROVISION_TIMEOUT_SECONDS = 30.0;

struct TouchSessionLimits {
    using Duration = std::chrono::steady_clock::duration;

    // A lockdown connection's or client's close.
    Duration lockdownCleanup = seconds(LOCKDOWN_CLEANUP_TIMEOUT_SECONDS);
    // All attempts of one lockdown connect, pauses included.
    Duration lockdownConnectBudget = seconds(LOCKDOWN_CONNECT_TIMEOUT_SECONDS);
    int lockdownConnectAttempts = LOCKDOWN_CONNECT_ATTEMPTS;
    // The pause after failed attempt n is n times this.
    Duration lockdownRetryDelay = seconds(LOCKDOWN_RETRY_DELAY_SECONDS);
    Duration captureMuxRetryDelay = seconds(CAPTURE_MUX_RETRY_DELAY_SECONDS);
    // The identity check of a shared capture mux, its check client's close included.
    Duration sharedMuxCheck = std::chrono::seconds(3);
    // The initial lockdown of connect.
    Duration initialLockdown = std::chrono::seconds(15);
    // From a tunnel's start to the session's ready event.
    Duration hidRecoveryReady = seconds(HID_RECOVERY_READY_TIMEOUT_SECONDS);
    // Between the tries while the developer image has not published the HID service yet.
    Duration hidServiceRetryPause = std::chrono::seconds(1);
    // Transport rebuilds of one outage; the pause before rebuild n is (n - 1) times the unit.
    int hidRecoveryAttempts = HID_RECOVERY_ATTEMPTS;
    Duration recoveryPauseUnit = std::chrono::seconds(1);
    // Lockdown reopened for a rebuild.
    Duration reconnectLockdown = std::chrono::seconds(15);
    // One close of a service, RSD or the dial plane.
    Duration serviceCleanup = seconds(HID_CLEANUP_TIMEOUT_SECONDS);
    // Each of the two steps that close a tunnel.
    Duration tunnelCleanup = std::chrono::seconds(3);
    // The transport monitor's look at the tunnel's reader tasks.
    Duration transportPoll = seconds(TRANSPORT_FAILURE_POLL_SECONDS);
    // The whole RemotePairing provisioning, and each of its steps.
    Duration remotePairingProvision = seconds(REMOTE_PAIRING_PROVISION_TIMEOUT_SECONDS);
    Duration remotePairingStep = std::chrono::seconds(30);
    // One second of the test hook's disconnect delay.
    Duration faultInjectionSecond = std::chrono::seconds(1);

    TouchSessionLimits scaled(double factor) const
    {
        TouchSessionLimits copy = *this;
        for (Duration TouchSessionLimits::*limit :
             {&TouchSessionLimits::lockdownCleanup, &TouchSessionLimits::lockdownConnectBudget,
              &TouchSessionLimits::lockdownRetryDelay, &TouchSessionLimits::captureMuxRetryDelay,
              &TouchSessionLimits::sharedMuxCheck, &TouchSessionLimits::initialLockdown,
              &TouchSessionLimits::hidRecoveryReady, &TouchSessionLimits::hidServiceRetryPause,
              &TouchSessionLimits::recoveryPauseUnit, &TouchSessionLimits::reconnectLockdown,
              &TouchSessionLimits::serviceCleanup, &TouchSessionLimits::tunnelCleanup,
              &TouchSessionLimits::transportPoll, &TouchSessionLimits::remotePairingProvision,
              &TouchSessionLimits::remotePairingStep, &TouchSessionLimits::faultInjectionSecond})
            copy.*limit = std::chrono::duration_cast<Duration>(this->*limit * factor);
        return copy;
    }

private:
    static Duration seconds(double value)
    {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
    }
};

} // namespace bridge
