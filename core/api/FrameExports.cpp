// Copies of a session's newest frame (BGRA or NV12) and of its queued audio packets into the
// caller's buffers. The session's lock is held only while the frame or packet reference is taken.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/BgraFrameCopy.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/SessionRegistry.h"
#include "log/DiagnosticLog.h"
#include "media/DecodedFrame.h"
#include "media/FrameGeometry.h"
#include "media/Nv12ScaledCopy.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <span>

namespace {

struct FrameLookup {
    std::int32_t result = IM_RESULT_OK;
    std::shared_ptr<const media::DecodedFrame> frame;
};

FrameLookup latestFrameOf(std::uint64_t handle)
{
    const auto context = api::lookupSession(handle);
    if (!context)
        return {api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle"), nullptr};
    std::shared_ptr<const media::DecodedFrame> frame;
    {
        std::shared_lock lock(context->contextLock);
        if (!context->session)
            return {api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle"), nullptr};
        frame = context->session->latestFrame();
    }
    if (!frame || frame->width == 0 || frame->height == 0)
        return {api::api_failure(IM_RESULT_NOTHING_YET, "Waiting for first decoded frame"), nullptr};
    return {IM_RESULT_OK, std::move(frame)};
}

void fillFrameInfo(MirrorAbi::VideoFrameInfo& info, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                   std::uint32_t pixelFormat, std::int64_t timestamp)
{
    info.version = IM_API_VERSION;
    info.width = width;
    info.height = height;
    info.stride = stride;
    info.pixelFormat = pixelFormat;
    info.timestamp = timestamp;
}

// Writes the needed size back; true when the caller's buffer can take it.
bool fitsBuffer(const std::uint8_t* buffer, std::uint32_t* size, std::uint32_t needed)
{
    const std::uint32_t capacity = *size;
    *size = needed;
    return buffer != nullptr && capacity >= needed;
}

// The implicit session's newest frame, taken under the registry mutex.
FrameLookup implicitLatestFrame()
{
    auto& state = api::apiState();
    std::shared_ptr<const media::DecodedFrame> frame;
    {
        std::lock_guard registry(state.registryMutex);
        if (!state.initialised)
            return {api::api_failure(IM_RESULT_NOT_INITIALIZED, std::u16string(u"核心尚未初始化")), nullptr};
        if (!state.implicitSession)
            return {api::api_failure(IM_RESULT_NOTHING_YET, std::u16string(u"当前没有投屏会话")), nullptr};
        frame = state.implicitSession->latestFrame();
    }
    if (!frame || frame->width == 0 || frame->height == 0)
        return {api::api_failure(IM_RESULT_NOTHING_YET, std::u16string(u"正在等待首个解码视频帧")), nullptr};
    return {IM_RESULT_OK, std::move(frame)};
}

std::atomic<std::uint64_t> scaledCopies{0};

} // namespace

extern "C" {

int32_t im_copy_latest_video_frame(MirrorAbi_VideoFrameInfo* info, uint8_t* buffer, uint32_t* size)
{
    return api::guardExport([&]() -> std::int32_t {
        if (info == nullptr || info->size != sizeof(MirrorAbi::VideoFrameInfo) || size == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"VideoFrameInfo 结构版本不匹配"));
        const auto lookup = implicitLatestFrame();
        if (lookup.result != IM_RESULT_OK)
            return lookup.result;
        const media::DecodedFrame& frame = *lookup.frame;
        const std::uint64_t needed = std::uint64_t(frame.width) * frame.height * 4;
        if (needed > std::numeric_limits<std::uint32_t>::max())
            return api::api_failure(IM_RESULT_INTERNAL, std::u16string(u"视频帧尺寸过大"));
        fillFrameInfo(*info, frame.width, frame.height, frame.width * 4, IM_PIXEL_FORMAT_BGRA, frame.timestamp);
        if (!fitsBuffer(buffer, size, std::uint32_t(needed)))
            return IM_RESULT_BUFFER_TOO_SMALL;
        if (!api::convertFrameToBgra(frame, buffer))
            return api::api_failure(IM_RESULT_UNUSABLE_FRAME, std::u16string(u"NV12/P010 视频帧布局无效"));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_copy_latest_video_frame_scaled(MirrorAbi_VideoFrameInfo* info, uint8_t* buffer, uint32_t* size,
                                          uint32_t maxWidth, uint32_t maxHeight)
{
    return api::guardExport([&]() -> std::int32_t {
        if (info == nullptr || info->size != sizeof(MirrorAbi::VideoFrameInfo) || size == nullptr || maxWidth == 0
            || maxHeight == 0)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"缩放视频帧参数无效"));
        const auto lookup = implicitLatestFrame();
        if (lookup.result != IM_RESULT_OK)
            return lookup.result;
        const media::DecodedFrame& frame = *lookup.frame;
        const auto output = api::fitBgraSize(frame.width, frame.height, maxWidth, maxHeight);
        const std::uint64_t needed = std::uint64_t(output.width) * output.height * 4;
        if (needed > std::numeric_limits<std::uint32_t>::max())
            return api::api_failure(IM_RESULT_INTERNAL, std::u16string(u"缩放视频帧尺寸过大"));
        fillFrameInfo(*info, output.width, output.height, output.width * 4, IM_PIXEL_FORMAT_BGRA, frame.timestamp);
        if (!fitsBuffer(buffer, size, std::uint32_t(needed)))
            return IM_RESULT_BUFFER_TOO_SMALL;
        const auto started = std::chrono::steady_clock::now();
        if (!api::convertFrameToBgraScaled(frame, buffer, output.width, output.height))
            return api::api_failure(IM_RESULT_UNUSABLE_FRAME, std::u16string(u"NV12/P010 缩放视频帧布局无效"));
        const double milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const std::uint64_t count = scaledCopies.fetch_add(1) + 1;
        if (count <= 3 || count % 60 == 0) {
            diagnostics::log(fmt::format("preview_copy n={} source={}x{} output={}x{} conversion_ms={:.3f}", count,
                                         frame.width, frame.height, output.width, output.height, milliseconds));
        }
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_session_copy_latest_video_frame(uint64_t handle, MirrorAbi_VideoFrameInfo* info, uint8_t* buffer,
                                           uint32_t* size, uint32_t maxWidth, uint32_t maxHeight)
{
    return api::guardExport([&]() -> std::int32_t {
        if (info == nullptr || info->size != sizeof(MirrorAbi::VideoFrameInfo) || size == nullptr
            || ((maxWidth == 0) != (maxHeight == 0)))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid video frame request");
        const auto lookup = latestFrameOf(handle);
        if (lookup.result != IM_RESULT_OK)
            return lookup.result;
        const media::DecodedFrame& frame = *lookup.frame;
        const auto output = api::fitBgraSize(frame.width, frame.height, maxWidth, maxHeight);
        const std::uint64_t needed = std::uint64_t(output.width) * output.height * 4;
        if (needed > std::numeric_limits<std::uint32_t>::max())
            return api::api_failure(IM_RESULT_INTERNAL, "Frame is too large");
        fillFrameInfo(*info, output.width, output.height, output.width * 4, IM_PIXEL_FORMAT_BGRA, frame.timestamp);
        if (!fitsBuffer(buffer, size, std::uint32_t(needed)))
            return IM_RESULT_BUFFER_TOO_SMALL;
        const bool converted = maxWidth == 0 ? api::convertFrameToBgra(frame, buffer)
                                             : api::convertFrameToBgraScaled(frame, buffer, output.width, output.height);
        if (!converted)
            return api::api_failure(IM_RESULT_UNUSABLE_FRAME, "Invalid decoded NV12 frame");
        return IM_RESULT_OK;
    });
}

int32_t im_session_copy_latest_video_frame_nv12(uint64_t handle, MirrorAbi_VideoFrameInfo* info, uint8_t* buffer,
                                                uint32_t* size, uint32_t width, uint32_t height)
{
    return api::guardExport([&]() -> std::int32_t {
        if (info == nullptr || info->size != sizeof(MirrorAbi::VideoFrameInfo) || size == nullptr || width == 0
            || height == 0 || (width & 1) != 0 || (height & 1) != 0)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid NV12 video frame request");
        const auto lookup = latestFrameOf(handle);
        if (lookup.result != IM_RESULT_OK)
            return lookup.result;
        const auto needed = media::nv12FrameSize(width, height);
        if (!needed)
            return api::api_failure(IM_RESULT_INTERNAL, "NV12 frame is too large");
        fillFrameInfo(*info, width, height, width, IM_PIXEL_FORMAT_NV12, lookup.frame->timestamp);
        if (!fitsBuffer(buffer, size, *needed))
            return IM_RESULT_BUFFER_TOO_SMALL;
        if (!media::copyFrameToNv12(*lookup.frame, std::span<std::uint8_t>(buffer, *needed), width, height))
            return api::api_failure(IM_RESULT_UNUSABLE_FRAME, "Invalid decoded NV12/P010 frame");
        return IM_RESULT_OK;
    });
}

int32_t im_session_copy_next_audio_packet(uint64_t handle, uint64_t after, MirrorAbi_AudioPacketInfo* info,
                                          uint8_t* buffer, uint32_t* size)
{
    return api::guardExport([&]() -> std::int32_t {
        if (info == nullptr || info->size != sizeof(MirrorAbi::AudioPacketInfo) || size == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid audio packet request");
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        std::shared_ptr<capture::AudioPacket> packet;
        {
            std::shared_lock lock(context->contextLock);
            if (!context->session || context->stopped)
                return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Session is stopped");
            packet = context->session->nextAudioPacket(after);
        }
        if (!packet)
            return IM_RESULT_NOTHING_YET;
        if (packet->bytes.size() > std::numeric_limits<std::uint32_t>::max())
            return api::api_failure(IM_RESULT_INTERNAL, "Audio packet is too large");
        info->version = IM_API_VERSION;
        info->sequence = packet->sequence;
        info->sampleRate = packet->sampleRate;
        info->channels = packet->channels;
        info->bitsPerSample = packet->bitsPerSample;
        if (!fitsBuffer(buffer, size, std::uint32_t(packet->bytes.size())))
            return IM_RESULT_BUFFER_TOO_SMALL;
        if (!packet->bytes.empty())
            std::memcpy(buffer, packet->bytes.data(), packet->bytes.size());
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
