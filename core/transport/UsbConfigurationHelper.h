#pragma once
// The core's side of the switch tool: it runs Tavrin.UsbConfigurationSwitch (found beside the
// running executable) as a child that dies with the core, waits up to 18 s, and reads its exit
// code; the port reconnect may run it once more with administrator rights. Each run is
// synchronous on the caller's thread; runs on several threads do not share anything.
//
// On Linux a child killed by a signal reports 128 + the signal number as its exit code (no
// code of the tool's table), so callers treat it as any other unexpected code.
#include "platform/clock.h"
#include "platform/process.h"
#include "transport/UsbDeviceIdentity.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace transport {

inline constexpr char UsbConfigurationSwitchProgram[] = "Tavrin.UsbConfigurationSwitch";

struct UsbConfigurationHelperSettings {
    // Where the program is looked for; empty: the running executable's folder.
    std::filesystem::path programDirectory;
    platform::Clock* clock = &platform::systemClock();
    platform::process::ElevationOptions elevation;
};

class UsbConfigurationHelper {
public:
    static constexpr std::chrono::milliseconds RunLimit{18000};
    static constexpr std::chrono::milliseconds KillGrace{1000};
    static constexpr std::int64_t ElevatedDeadlineMs = 60000;

    explicit UsbConfigurationHelper(UsbConfigurationHelperSettings settings = {});

    // The exit code of one run with that mode word. Throws std::runtime_error on any launch or
    // wait failure (the child is gone by then).
    std::uint32_t run(const UsbCaptureTarget& target, std::u16string_view mode);
    // "activate" or "restore", the exit code read by the table of the tool's codes.
    bool runChecked(const UsbCaptureTarget& target, bool activate);
    // Accepted or not; a run that needs administrator rights is retried once elevated.
    bool reconnectUsbPort(const UsbCaptureTarget& target);
    // The elevated reconnect's code; throws only while locating the program.
    std::int32_t runElevated(const UsbCaptureTarget& target);

private:
    std::filesystem::path locate(bool elevated) const;
    std::chrono::milliseconds since(platform::Clock::MonotonicTime start) const;
    platform::process::WaitResult waitWithin(platform::process::Process& process, std::chrono::milliseconds limit);

    UsbConfigurationHelperSettings settings_;
};

std::uint32_t runUsbConfigurationHelper(const UsbCaptureTarget& target, std::u16string_view mode);
bool runUsbConfigurationHelperChecked(const UsbCaptureTarget& target, bool activate);
bool activateQuickTimeViaHelper(const UsbCaptureTarget& target);
bool restoreNormalConfigurationViaHelper(const UsbCaptureTarget& target);
bool reconnectUsbPort(const UsbCaptureTarget& target);
std::int32_t runUsbConfigurationHelperElevated(const UsbCaptureTarget& target);

} // namespace transport
