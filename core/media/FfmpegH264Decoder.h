#pragma once
// H.264 High 4:4:4 streams, which the platform decoders do not take, decoded by the run-time
// loaded FFmpeg and handed out as 8-bit NV12 frames.
#include "media/DecodedFrame.h"
#include "media/FfmpegRuntime.h"
#include "media/FormatDescription.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace media {

class FfmpegH264Decoder {
public:
    // Throws std::runtime_error "bundled H.264 decoder unavailable or invalid dimensions" unless
    // the runtime exists and the format is 8-bit 4:4:4 H.264 of a valid size; std::bad_alloc;
    // and "FFmpeg {} failed: {}" errors.
    explicit FfmpegH264Decoder(const FormatDescription& format);
    ~FfmpegH264Decoder();
    FfmpegH264Decoder(const FfmpegH264Decoder&) = delete;
    FfmpegH264Decoder& operator=(const FfmpegH264Decoder&) = delete;

    // One length-prefixed sample in, the pictures it completes out; time in 100-ns units.
    std::vector<DecodedFrame> send(std::span<const uint8_t> sample, int64_t time);
    void receiveFrames(std::vector<DecodedFrame>& frames);

private:
    void release() noexcept;
    DecodedFrame convertPicture() const;

    std::shared_ptr<Runtime> runtime_;
    FormatDescription format_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool parameterSetsSent_ = false;
};

} // namespace media
