#pragma once
// After a wired capture the phone must leave the screen-capture configuration and come back as a
// normal phone. The restore never throws: every failure is a log line and, at the end, an
// outcome whose normal-observed flag is false, which the finalisation reports to the user.
#include "capture/CaptureFailure.h"
#include "platform/clock.h"
#include "transport/UsbDeviceIdentity.h"
#include "transport/UsbRestoreGate.h"

#include <functional>
#include <string>
#include <string_view>

namespace capture {

struct UsbRestoreOutcome {
    bool normalObserved = false;
    bool disableRequested = false;
};

// One per capture run, shared by the restore callback, the drain and the finalisation.
struct UsbRestoreRecord {
    bool attempted = false;
    UsbRestoreOutcome outcome;
    // The drain asked the phone, on the still-open handle, to leave the configuration.
    bool primaryRequestSent = false;
    bool leaseAcquired = false;
    // The screen-capture interface was seen ready (adopted, or opened through libusb-0.1).
    bool interfaceReady = false;
    transport::UsbRestoreLease lease;
    std::string deviceFingerprint;
    std::string serial;
    // Sets the session's status (under its status mutex) to the unconfirmed-restore report.
    std::function<void(const CaptureFailureReport&)> reportUnconfirmed;
};

// What one poll of the restore loop saw.
enum class UsbRestoreObservation : int {
    NotSeen = 0,    // the device is absent, or the observation failed
    Normal = 1,     // present without the screen-capture interface
    VerifiedNormal = 2,
    StillQuickTime = 3, // still in the screen-capture configuration: a disable request may help
};

// Polls every 200 ms for 12 s (renewed after the one disable request). After a primary request
// the device must first be seen gone before a normal one counts.
UsbRestoreOutcome runUsbRestoreLoop(std::string_view backendName, const std::function<UsbRestoreObservation()>& observe,
                                    const std::function<void()>& disable, bool primaryRequestSent,
                                    platform::Clock& clock = platform::systemClock());

// The libusb-1.0 restore (plain or through UsbDk).
UsbRestoreOutcome restoreQtUsbConfiguration(bool useUsbDk, const transport::UsbCaptureTarget& target,
                                            bool primaryRequestSent, platform::Clock& clock = platform::systemClock());

// A newly activated libusb-0.1 phone that never sent PING keeps its screen-capture
// configuration unless "TAVRIN_USB_KEEP_QUICKTIME_ON_NO_PING" is exactly "0".
bool keepQuickTimeOnNoPing();

struct Libusb0RunFlags {
    bool newlyActivated = false;
    bool pingReceived = false;
    bool interfaceReady = false;
};

// The restore callback of a run that activated the configuration through libusb-0.1;
// `restore` is the libusb-0.1 restore itself, run while holding the gate.
void restoreLibusb0AfterCapture(UsbRestoreRecord& record, Libusb0RunFlags flags,
                                const std::function<UsbRestoreOutcome()>& restore,
                                transport::UsbRestoreGate& gate = transport::UsbRestoreGate::process());

// Returns whether the normal configuration was observed; with `report` set, an unconfirmed
// restore sets state 6 with kind 1, stage 8, code -2108 and the user text.
bool finalizeUsbConfigurationRestore(UsbRestoreRecord& record, bool report);

inline constexpr std::u16string_view kRestoreUnconfirmedMessage =
    u"投屏已停止并释放资源，但尚未确认 Apple USB 通道恢复可用。自动重连可能未获管理员授权或未成功；如手机出现信任提示，"
    u"请点信任并输入密码。若仍无法识别，请重新插拔数据线后再试";

} // namespace capture
