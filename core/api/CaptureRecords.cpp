#include "api/CaptureRecords.h"

#include "api/Utf16.h"

namespace api {
namespace {

constexpr std::int32_t kUsbNormalNotObservedCode = -2108;
constexpr std::uint32_t kTeardownStage = 8;

} // namespace

void fillCaptureStatus(MirrorAbi::CaptureStatus& record, const capture::CaptureSessionStatus& status)
{
    record.version = IM_API_VERSION;
    record.state = status.state;
    record.width = status.width;
    record.height = status.height;
    record.fps = status.framesPerSecond;
    record.latencyMs = status.latencyMs;
    record.frames = status.videoFrames;
    record.audioPackets = status.audioPackets;
    record.audioSampleRate = status.audioSampleRate;
    record.audioChannels = status.audioChannels;
    record.failureKind = status.failureKind;
    record.failureStage = status.failureStage;
    record.errorCode = status.errorCode;
    copyTruncated(record.message, status.message);
}

std::optional<StopFailure> stopOutcome(const capture::CaptureSessionStatus& status)
{
    if (status.state == std::uint32_t(capture::CaptureSessionState::Failed) && status.failureStage == kTeardownStage)
        return StopFailure{IM_RESULT_USB_RESTORE_FAILED,
                           status.message.empty() ? u"投屏停止时 USB 资源恢复失败" : status.message};
    if (status.state == std::uint32_t(capture::CaptureSessionState::Stopped) && status.failureStage == kTeardownStage
        && status.errorCode == kUsbNormalNotObservedCode) {
        return StopFailure{IM_RESULT_USB_NORMAL_NOT_OBSERVED,
                           status.message.empty() ? u"Mirroring stopped and resources were released, but the normal "
                                                    u"Apple USB configuration was not observed"
                                                  : status.message};
    }
    return std::nullopt;
}

} // namespace api
