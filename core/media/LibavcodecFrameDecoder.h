#pragma once
// libavcodec's H.264 and HEVC decoders, in software or on a VAAPI device, behind the frame
// decoder contract. Pictures leave as NV12 (8-bit streams) or P010 (deeper ones).
#include "media/FrameDecoder.h"

#include <string>

extern "C" {
struct AVBufferPool;
struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace media {

class LibavcodecFrameDecoder final : public FrameDecoder {
public:
    // `vaapiDevice`: the render node to decode on, empty for software. `threadCount` 0 lets
    // libavcodec choose. Throws "FFmpeg {} failed: {}" errors and std::bad_alloc.
    LibavcodecFrameDecoder(const DecoderSetup& setup, std::string vaapiDevice = {}, int threadCount = 0);
    ~LibavcodecFrameDecoder() override;
    LibavcodecFrameDecoder(const LibavcodecFrameDecoder&) = delete;
    LibavcodecFrameDecoder& operator=(const LibavcodecFrameDecoder&) = delete;

    std::vector<DecodedFrame> decode(std::span<const uint8_t> accessUnit, int64_t time, int64_t duration,
                                     bool keyframe) override;
    PixelFormat outputFormat() const override { return outputFormat_; }
    bool deviceAttached() const override { return device_ != nullptr; }

private:
    void release() noexcept;
    void receiveFrames(std::vector<DecodedFrame>& frames);
    DecodedFrame convertPicture(const AVFrame& picture);
    bool holdPlanes(const AVFrame& picture, DecodedFrame& frame, bool planar);
    AVBufferRef* chromaBuffer(size_t bytes);

    FormatDescription format_;
    PixelFormat outputFormat_ = PixelFormat::Nv12;
    ColorDescription outputColor_;
    AVBufferRef* device_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* transferFrame_ = nullptr;
    // Interleaved chroma planes of held pictures, reused once their frames are gone; the pool
    // outlives the decoder while frames still hold its buffers.
    AVBufferPool* chromaPool_ = nullptr;
    size_t chromaPoolBytes_ = 0;
};

} // namespace media
