#pragma once
// How a wired capture that ended by an exception is shown to the user: the progress the run had
// reached (kind, stage, code), refined by the exception's type and words, and "采集失败："
// followed by its text.
#include "capture/CaptureProgress.h"
#include "capture/ICaptureSession.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace capture {

// Progress codes, one per point the run passes.
namespace progress {
inline constexpr std::int32_t kActivation = -2101;
inline constexpr std::int32_t kReenumeration = -2102;
inline constexpr std::int32_t kInterfaceOpen = -2103;
inline constexpr std::int32_t kHandshake = -2104;
inline constexpr std::int32_t kNoVideoFrames = -2105;
inline constexpr std::int32_t kInvalidDimensions = -2106;
inline constexpr std::int32_t kVideoDecoding = -2107;
inline constexpr std::int32_t kTeardownUnconfirmed = -2108;
inline constexpr std::int32_t kSystemClosed = -2109;
inline constexpr std::int32_t kDeviceDisconnected = -2110;
} // namespace progress

// The texts of the failures the run itself raises.
namespace failure_text {
inline constexpr const char* kDisconnectedBeforeStart = "Apple device disconnected before capture started";
inline constexpr const char* kActivationRejected =
    "Apple device rejected the QuickTime configuration request and no USB interface transition occurred";
inline constexpr const char* kNoStableInterface =
    "Apple device did not expose a stable QuickTime USB interface after activation";
inline constexpr const char* kNoPing = "QuickTime endpoint opened but iPhone sent no PING; keep the device unlocked";
inline constexpr const char* kNoVideo = "QuickTime session established but no video frame arrived within 12 seconds";
inline constexpr const char* kZeroDimensions = "QuickTime video stream reported invalid zero dimensions";
inline constexpr const char* kSystemClosed =
    "The iPhone or iPad ended mirroring while the wired USB device remained connected";
inline constexpr const char* kDeviceDisappeared =
    "The wired Apple USB device disappeared after the media stream became silent";
inline constexpr const char* kRestoreUnconfirmedSuffix =
    "; teardown released application resources but could not confirm that the Apple USB device returned to its "
    "normal configuration";
} // namespace failure_text

inline constexpr std::u16string_view kCaptureFailedPrefix = u"采集失败：";

struct CaptureFailureReport {
    CaptureFailureKind kind = CaptureFailureKind::None;
    CaptureFailureStage stage = CaptureFailureStage::None;
    std::int32_t errorCode = 0;
    std::u16string message;
};

// The status of a run that did not stop cleanly. `deviceGone` is asked only for a failed bulk
// transfer whose text does not already say the device is gone: a transfer in flight when the
// cable is pulled often ends as a plain I/O error, and an unplug must read as one.
CaptureFailureReport classifyCaptureFailure(const std::exception& error, CaptureProgress progress,
                                            bool normalConfigurationObserved,
                                            const std::function<bool()>& deviceGone = {});

// UTF-8 to UTF-16 for texts shown to the user: empty stays empty, invalid input is "未知错误".
std::u16string utf8ToWide(std::string_view utf8);

} // namespace capture
