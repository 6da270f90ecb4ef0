/*
 * Feeds length-prefixed H.264 4:4:4 samples to libavcodec and turns each picture into an NV12
 * frame. send rewrites a sample to start-code form, submits it as a packet and drains the finished
 * pictures through receiveFrames, which has convertPicture copy each one out. The context, packet
 * and frame are raw FFmpeg objects, made in the constructor and freed by release through function
 * pointers in runtime_, so the runtime has to outlive them. They are reused from call to call
 * without a lock, so calls on one decoder must not overlap.
 */
#include "media/FfmpegH264Decoder.h"

#include "media/AvccToAnnexB.h"
#include "media/FrameGeometry.h"
#include "media/SequenceHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

static_assert(LIBAVCODEC_VERSION_MAJOR == media::ffmpegAvcodecMajor,
              "the decoder reads FFmpeg records with the layout of this major");
static_assert(LIBAVUTIL_VERSION_MAJOR == media::ffmpegAvutilMajor,
              "the decoder reads FFmpeg records with the layout of this major");

namespace media {
namespace {

// The value of FFmpeg's FF_THREAD_SLICE: the threads share the slices of one picture, whereas
// frame threading would delay output by a picture for each extra thread.
constexpr int sliceThreading = 2;

} // namespace

FfmpegH264Decoder::FfmpegH264Decoder(const FormatDescription& format)
    : runtime_(sharedFfmpegRuntime()), format_(format)
{
    if (!runtime_ || format_.codec() != VideoCodec::H264 || format_.chromaFormat != 3 || format_.lumaBitDepth != 8 ||
        format_.chromaBitDepth != 8 || !frameByteSize(format_.width, format_.height, PixelFormat::Nv12))
        throw std::runtime_error("bundled H.264 decoder unavailable or invalid dimensions");
    context_ = runtime_->avcodec_alloc_context3(runtime_->decoder);
    packet_ = runtime_->av_packet_alloc();
    frame_ = runtime_->av_frame_alloc();
    try {
        if (context_ == nullptr || packet_ == nullptr || frame_ == nullptr)
            throw std::bad_alloc();
        checkFfmpeg(runtime_->av_opt_set_int(context_, "threads", 2, 0), "set decoder threads");
        checkFfmpeg(runtime_->av_opt_set_int(context_, "thread_type", sliceThreading, 0), "set decoder threading");
        // No extradata: the parameter sets travel in-band in front of the first picture.
        checkFfmpeg(runtime_->avcodec_open2(context_, runtime_->decoder, nullptr), "open H.264 decoder");
    } catch (...) {
        // The destructor does not run for a constructor that throws, so whatever was allocated is
        // freed here.
        release();
        throw;
    }
}

FfmpegH264Decoder::~FfmpegH264Decoder()
{
    release();
}

// The FFmpeg free functions take the pointer's address and reset it to null, and the null checks
// let release run after a partly finished constructor.
void FfmpegH264Decoder::release() noexcept
{
    if (!runtime_)
        return;
    if (frame_ != nullptr)
        runtime_->av_frame_free(&frame_);
    if (packet_ != nullptr)
        runtime_->av_packet_free(&packet_);
    if (context_ != nullptr)
        runtime_->avcodec_free_context(&context_);
}

std::vector<DecodedFrame> FfmpegH264Decoder::send(std::span<const uint8_t> sample, int64_t time)
{
    auto converted = avccToAnnexB(sample, format_.nalLengthSize);
    std::vector<uint8_t> data;
    if (!parameterSetsSent_) {
        // An H.264 format has no video parameter sets: this is its SPS, then its PPS.
        data = buildSequenceHeader(format_);
        data.insert(data.end(), converted.begin(), converted.end());
    } else {
        data = std::move(converted);
    }
    // av_new_packet takes an int size, so the limit is checked before the cast below.
    if (data.size() > size_t(INT_MAX))
        throw std::runtime_error("H.264 sample exceeds packet size limit");

    // Drops the previous sample's buffer first, since av_new_packet overwrites the packet's fields
    // without freeing them. It also adds the zeroed padding that libavcodec may read past the end
    // of the data.
    runtime_->av_packet_unref(packet_);
    checkFfmpeg(runtime_->av_new_packet(packet_, int(data.size())), "allocate packet");
    if (!data.empty())
        std::memcpy(packet_->data, data.data(), data.size());
    // libavcodec carries the pts over to the picture, where convertPicture reads it back as the
    // frame's timestamp.
    packet_->pts = time;
    packet_->dts = time;

    std::vector<DecodedFrame> frames;
    int result = runtime_->avcodec_send_packet(context_, packet_);
    // EAGAIN means the packet was not taken because finished pictures are waiting. Draining them
    // makes room for the same packet; a second EAGAIN is reported as an error.
    if (result == AVERROR(EAGAIN)) {
        receiveFrames(frames);
        result = runtime_->avcodec_send_packet(context_, packet_);
    }
    checkFfmpeg(result, "send packet");
    // Set only after the packet was accepted, so a failed send leaves the parameter sets to go out
    // again with the next sample.
    parameterSetsSent_ = true;
    receiveFrames(frames);
    return frames;
}

void FfmpegH264Decoder::receiveFrames(std::vector<DecodedFrame>& frames)
{
    for (;;) {
        const int result = runtime_->avcodec_receive_frame(context_, frame_);
        // Both codes are negative but normal: no picture until more input arrives, or none left
        // after a flush. They must be caught before checkFfmpeg, which would throw.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        checkFfmpeg(result, "receive frame");
        try {
            frames.push_back(convertPicture());
        } catch (...) {
            runtime_->av_frame_unref(frame_);
            throw;
        }
        // The converted frame has its own bytes, so the picture's buffers can be released at once.
        runtime_->av_frame_unref(frame_);
    }
}

DecodedFrame FfmpegH264Decoder::convertPicture() const
{
    const AVFrame& picture = *frame_;
    const uint32_t width = format_.width;
    const uint32_t height = format_.height;
    if (picture.width != int(width) || picture.height != int(height) || picture.data[0] == nullptr)
        throw std::runtime_error("H.264 decoded dimensions do not match source format");
    // Format numbers are asked of the loaded library by name. yuvj444p has the same plane layout
    // as yuv444p but marks full-range samples.
    const bool fullRangeFormat = picture.format == runtime_->av_get_pix_fmt("yuvj444p");
    if ((!fullRangeFormat && picture.format != runtime_->av_get_pix_fmt("yuv444p")) || picture.data[1] == nullptr ||
        picture.data[2] == nullptr)
        throw std::runtime_error("expected planar 8-bit AVC 4:4:4 frame");
    for (int plane = 0; plane < 3; ++plane) {
        const int lineSize = picture.linesize[plane];
        // A negative line size means rows stored bottom-up, so its magnitude is compared with the
        // width. INT_MIN is ruled out first because negating it overflows.
        if (lineSize == INT_MIN || uint32_t(lineSize < 0 ? -lineSize : lineSize) < width)
            throw std::runtime_error("invalid decoded AVC 4:4:4 plane stride");
    }

    DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    // Rounds up to a multiple of 32: width 1080 gives 1111 / 32 * 32 = 1088. The stride is
    // therefore even, which leaves room for the last Cb/Cr pair of an odd width.
    frame.stride = int32_t((width + 31) / 32 * 32);
    frame.timestamp = picture.pts;
    frame.pixelFormat = PixelFormat::Nv12;
    frame.color = format_.color;
    // Either source can mark the frame as full range; anything else is written as Limited.
    frame.color.range = fullRangeFormat || format_.color.range == ColorRange::Full ? ColorRange::Full
                                                                                   : ColorRange::Limited;
    const size_t stride = size_t(frame.stride);
    frame.bytes.assign((height + halfRoundedUp(height)) * stride, 0);

    const auto row = [&](int plane, uint32_t y) {
        // The signed offset lets a negative line size step backwards through memory.
        return picture.data[plane] + ptrdiff_t(y) * picture.linesize[plane];
    };
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(frame.bytes.data() + y * stride, row(0, y), width);
    // 4:4:4 to 4:2:0 by the rounded mean of each 2 × 2 block; an odd last row or column is
    // averaged with itself.
    uint8_t* chroma = frame.bytes.data() + size_t(height) * stride;
    for (uint32_t y = 0; y < height; y += 2) {
        const uint32_t y1 = std::min(y + 1, height - 1);
        const uint8_t *cb0 = row(1, y), *cb1 = row(1, y1), *cr0 = row(2, y), *cr1 = row(2, y1);
        uint8_t* out = chroma + size_t(y / 2) * stride;
        for (uint32_t x = 0; x < width; x += 2) {
            const uint32_t x1 = std::min(x + 1, width - 1);
            // Adding 2 before the shift rounds to nearest: 100, 101, 101 and 101 sum to 403, and
            // 405 >> 2 is 101 where 403 >> 2 would be 100.
            out[x] = uint8_t((cb0[x] + cb0[x1] + cb1[x] + cb1[x1] + 2) >> 2);
            out[x + 1] = uint8_t((cr0[x] + cr0[x1] + cr1[x] + cr1[x1] + 2) >> 2);
        }
    }
    return frame;
}

} // namespace media
