#pragma once
// The phone's H.264 and HEVC samples in, decoded frames with CPU bytes out. Decoders are tried
// from a candidate list built from the decoder policy; one that fails while it decodes is
// replaced by the next. H.264 4:4:4 streams go to the run-time loaded FFmpeg decoder instead.
// One thread uses a decoder: the video worker's.
#include "media/DecodedFrame.h"
#include "media/DecoderPolicy.h"
#include "media/FormatDescription.h"
#include "media/FrameDecoder.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace media {

class VideoDecoder {
public:
    // `catalog` says which decoders exist; by default this machine's (VAAPI devices, libavcodec).
    explicit VideoDecoder(DecoderPolicy policy, std::shared_ptr<const DecoderCatalog> catalog = nullptr);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Starts over with a new format. Throws std::invalid_argument "invalid AVC/HEVC format
    // description or dimensions"; selection and FFmpeg failures pass through.
    void configure(const FormatDescription& format, uint32_t frameRateNumerator, uint32_t frameRateDenominator);
    // One length-prefixed sample; time and duration in 100-ns units. Throws std::logic_error
    // "video decoder is not configured" before a successful configure.
    std::vector<DecodedFrame> decode(std::span<const uint8_t> sample, int64_t time, int64_t duration);

    DecoderAcceleration actualAcceleration() const;
    // The active candidate's name, "FFmpeg H264 High 4:4:4 decoder" for the FFmpeg path, empty
    // while none is active.
    std::string_view selectedName() const;
    // The candidates in trial order: under Auto and HardwarePreferred the GPU decoders first,
    // then the software ones; under SoftwareCompatible the software ones only.
    std::vector<DecoderCandidate> buildCandidates(VideoCodec codec, DecoderPolicy policy) const;

private:
    struct Impl;

    void activateFrom(size_t first);
    void activate(size_t index);
    void enforceSoftwareDecoding(const DecoderCandidate& candidate, const FrameDecoder* decoder) const;
    std::vector<DecodedFrame> decodeWithFallback(std::span<const uint8_t> sample, int64_t time, int64_t duration,
                                                 bool keyframe);
    bool handleRuntimeFailure(bool keyframe, const std::exception& failure);
    std::vector<DecodedFrame> processInput(std::span<const uint8_t> sample, int64_t time, int64_t duration,
                                           bool keyframe);
    void teardown() noexcept;

    std::unique_ptr<Impl> impl_;
};

} // namespace media
