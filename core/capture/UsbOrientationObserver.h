#pragma once
// In native AirPlay mode every picture is turned by the interface orientation the phone's
// SpringBoard reports. The bridge program, started in its orientation mode, reads it and prints
// one line per query; the observer keeps a short time-stamped history of those lines and tells
// the streaming loop which orientation held at a given moment. The bridge's usbmux relay address
// is published in the process environment for the control bridges started later.
#include "platform/clock.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace platform::process {
class Process;
}

namespace capture {

// The three lines of the bridge's orientation mode; every other line is ignored.
inline constexpr std::string_view kMuxPortLinePrefix = "IM_MUX ";
inline constexpr std::string_view kOrientationLinePrefix = "IM_ORIENTATION ";
inline constexpr std::string_view kOrientationUnavailableLine = "IM_ORIENTATION_UNAVAILABLE";

// "TAVRIN_CAPTURE_MUX_" + the UDID without hyphens, upper case; none for an empty UDID or one
// with characters other than hexadecimal digits and hyphens.
std::optional<std::string> captureMuxVariableName(std::string_view udid);

class UsbOrientationObserver {
public:
    explicit UsbOrientationObserver(platform::Clock& clock = platform::systemClock());
    ~UsbOrientationObserver();
    UsbOrientationObserver(const UsbOrientationObserver&) = delete;
    UsbOrientationObserver& operator=(const UsbOrientationObserver&) = delete;

    // True once the bridge runs and has delivered a current orientation (waits up to 8 s).
    bool start(const std::string& udid, std::stop_token stop);
    // Clockwise quarter turns of the newest sample at or before `time` (steady ns), when that
    // sample is at most 1 s old.
    std::optional<std::uint32_t> orientationAt(std::int64_t time) const;
    void stop();

    // One SpringBoard orientation (1..4) read at `time`; other values and samples older than the
    // newest are dropped.
    void pushOrientation(std::uint32_t orientation, std::int64_t time);
    // One line of the bridge's output, without its line end.
    void handleLine(std::string_view line);

    // The bridge program beside the running executable.
    static std::filesystem::path bridgePath();

private:
    struct Sample {
        std::int64_t time;
        std::uint32_t quarterTurns;
    };

    void readHelperOutput(std::stop_token stop);
    void publishMuxPort(std::uint32_t port);
    void shutdown();
    std::int64_t now() const;

    platform::Clock& clock_;
    std::unique_ptr<platform::process::Process> bridge_;
    std::jthread reader_;
    mutable std::mutex mutex_;
    std::deque<Sample> history_;
    std::string variableName_;
    std::string valueSet_;
    std::string previousValue_;
    bool setByObserver_ = false;
};

} // namespace capture
