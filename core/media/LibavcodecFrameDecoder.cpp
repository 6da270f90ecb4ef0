#include "media/LibavcodecFrameDecoder.h"

#include "media/ChromaInterleave.h"
#include "media/FfmpegRuntime.h"
#include "media/FrameGeometry.h"
#include "media/PictureColor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <memory>
#include <fmt/format.h>
#include <new>
#include <stdexcept>

namespace media {
namespace {

constexpr AVRational hundredNanoseconds{1, 10000000};

AVPixelFormat chooseVaapiSurface(AVCodecContext*, const AVPixelFormat* offered)
{
    for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == AV_PIX_FMT_VAAPI)
            return *format;
    // A profile the device cannot decode fails the picture, so the next candidate takes over
    // instead of a silent switch to software that nobody would see.
    return AV_PIX_FMT_NONE;
}

// The frame's bytes are appended row by row, each byte written once: a phone-sized picture is
// several megabytes, and clearing them first would cost as much as the copy.
void appendRow(std::vector<uint8_t>& bytes, const uint8_t* row, size_t rowBytes, size_t stride)
{
    bytes.insert(bytes.end(), row, row + rowBytes);
    bytes.resize(bytes.size() + (stride - rowBytes));
}

void appendLuma(std::vector<uint8_t>& bytes, const AVFrame& picture, size_t stride, uint32_t width, uint32_t height,
                bool widen, std::vector<uint8_t>& rowBuffer)
{
    const size_t sample = widen || picture.format == AV_PIX_FMT_P010LE ? 2 : 1;
    const size_t rowBytes = size_t(width) * sample;
    rowBuffer.resize(rowBytes);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = picture.data[0] + ptrdiff_t(y) * picture.linesize[0];
        if (widen) {
            for (uint32_t x = 0; x < width; ++x) {
                uint16_t value = 0;
                std::memcpy(&value, from + 2 * size_t(x), 2);
                value = uint16_t(value << 6); // 10-bit planar levels go to P010's high bits
                std::memcpy(rowBuffer.data() + 2 * size_t(x), &value, 2);
            }
            from = rowBuffer.data();
        }
        appendRow(bytes, from, rowBytes, stride);
    }
}

// Each row is interleaved into a small buffer that stays in the first-level cache and then
// appended: growing the frame's bytes first would clear them, a second pass over the plane.
void appendChroma(std::vector<uint8_t>& bytes, const AVFrame& picture, size_t stride, uint32_t chromaWidth,
                  uint32_t chromaHeight, bool planar, bool tenBit, std::vector<uint8_t>& rowBuffer)
{
    const size_t rowBytes = size_t(chromaWidth) * 2 * (tenBit ? 2 : 1);
    rowBuffer.resize(rowBytes);
    for (uint32_t y = 0; y < chromaHeight; ++y) {
        if (!planar) {
            appendRow(bytes, picture.data[1] + ptrdiff_t(y) * picture.linesize[1], rowBytes, stride);
            continue;
        }
        const uint8_t* cb = picture.data[1] + ptrdiff_t(y) * picture.linesize[1];
        const uint8_t* cr = picture.data[2] + ptrdiff_t(y) * picture.linesize[2];
        if (tenBit)
            interleaveChroma16(cb, cr, rowBuffer.data(), chromaWidth, 6);
        else
            interleaveChroma8(cb, cr, rowBuffer.data(), chromaWidth);
        appendRow(bytes, rowBuffer.data(), rowBytes, stride);
    }
}

// The decoder's picture buffers a frame keeps: the luma plane as decoded, the chroma plane as
// decoded or interleaved into a pooled buffer.
struct HeldPicture {
    AVBufferRef* luma = nullptr;
    AVBufferRef* chroma = nullptr;

    HeldPicture() = default;
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;
    ~HeldPicture()
    {
        av_buffer_unref(&chroma);
        av_buffer_unref(&luma);
    }
};

AVBufferRef* referencePlane(const AVFrame& picture, int plane)
{
    AVBufferRef* buffer = av_frame_get_plane_buffer(const_cast<AVFrame*>(&picture), plane);
    if (buffer == nullptr)
        throw std::runtime_error("decoded picture has no buffer for its plane");
    AVBufferRef* reference = av_buffer_ref(buffer);
    if (reference == nullptr)
        throw std::bad_alloc();
    return reference;
}

// Over-read room after the last chroma row for vector loads of the row's last bytes.
constexpr size_t chromaTailBytes = 64;

} // namespace

LibavcodecFrameDecoder::LibavcodecFrameDecoder(const DecoderSetup& setup, std::string vaapiDevice, int threadCount)
    : format_(setup.format),
      outputFormat_(setup.format.lumaBitDepth <= 8 && setup.format.chromaBitDepth <= 8 ? PixelFormat::Nv12
                                                                                        : PixelFormat::P010),
      outputColor_(readColorDescription(nullptr, setup.format, nullptr))
{
    const AVCodecID codecId = format_.codec() == VideoCodec::Hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (codec == nullptr)
        throw std::runtime_error(fmt::format("libavcodec has no {} decoder", avcodec_get_name(codecId)));
    try {
        context_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        transferFrame_ = av_frame_alloc();
        if (context_ == nullptr || packet_ == nullptr || frame_ == nullptr || transferFrame_ == nullptr)
            throw std::bad_alloc();
        context_->pkt_timebase = hundredNanoseconds;
        context_->framerate = AVRational{int(setup.frameRateNumerator), int(setup.frameRateDenominator)};
        context_->thread_count = threadCount;
        // Frame threads hold pictures back, one per thread; slices keep the output immediate.
        context_->thread_type = FF_THREAD_SLICE;
        if (!setup.allowFrameReordering)
            context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (!vaapiDevice.empty()) {
            checkFfmpeg(av_hwdevice_ctx_create(&device_, AV_HWDEVICE_TYPE_VAAPI, vaapiDevice.c_str(), nullptr, 0),
                        "create VAAPI device");
            context_->hw_device_ctx = av_buffer_ref(device_);
            if (context_->hw_device_ctx == nullptr)
                throw std::bad_alloc();
            context_->get_format = chooseVaapiSurface;
        }
        checkFfmpeg(avcodec_open2(context_, codec, nullptr), "open video decoder");
    } catch (...) {
        release();
        throw;
    }
}

LibavcodecFrameDecoder::~LibavcodecFrameDecoder()
{
    release();
}

void LibavcodecFrameDecoder::release() noexcept
{
    av_buffer_pool_uninit(&chromaPool_);
    av_frame_free(&transferFrame_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    av_buffer_unref(&device_);
}

std::vector<DecodedFrame> LibavcodecFrameDecoder::decode(std::span<const uint8_t> accessUnit, int64_t time,
                                                         int64_t duration, bool keyframe)
{
    if (accessUnit.size() > size_t(INT32_MAX))
        throw std::runtime_error("compressed video sample is too large");
    av_packet_unref(packet_);
    checkFfmpeg(av_new_packet(packet_, int(accessUnit.size())), "allocate packet");
    if (!accessUnit.empty())
        std::memcpy(packet_->data, accessUnit.data(), accessUnit.size());
    packet_->pts = time;
    packet_->duration = duration;
    if (keyframe)
        packet_->flags |= AV_PKT_FLAG_KEY;

    std::vector<DecodedFrame> frames;
    int result = avcodec_send_packet(context_, packet_);
    if (result == AVERROR(EAGAIN)) {
        receiveFrames(frames);
        if (frames.empty())
            throw std::runtime_error("decoder refused input without producing output");
        result = avcodec_send_packet(context_, packet_);
    }
    checkFfmpeg(result, "send packet");
    receiveFrames(frames);
    return frames;
}

void LibavcodecFrameDecoder::receiveFrames(std::vector<DecodedFrame>& frames)
{
    for (;;) {
        const int result = avcodec_receive_frame(context_, frame_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        checkFfmpeg(result, "receive frame");
        try {
            if (frame_->format == AV_PIX_FMT_VAAPI) {
                checkFfmpeg(av_hwframe_transfer_data(transferFrame_, frame_, 0), "read back VAAPI surface");
                transferFrame_->pts = frame_->pts;
                checkFfmpeg(av_frame_copy_props(transferFrame_, frame_), "copy picture properties");
                frames.push_back(convertPicture(*transferFrame_));
                av_frame_unref(transferFrame_);
            } else {
                frames.push_back(convertPicture(*frame_));
            }
        } catch (...) {
            av_frame_unref(transferFrame_);
            av_frame_unref(frame_);
            throw;
        }
        av_frame_unref(frame_);
    }
}

AVBufferRef* LibavcodecFrameDecoder::chromaBuffer(size_t bytes)
{
    if (chromaPool_ == nullptr || chromaPoolBytes_ != bytes) {
        // A new picture size: frames of the old size give their buffers back to the old pool,
        // which frees itself with the last of them.
        av_buffer_pool_uninit(&chromaPool_);
        chromaPool_ = av_buffer_pool_init(bytes, nullptr);
        if (chromaPool_ == nullptr)
            throw std::bad_alloc();
        chromaPoolBytes_ = bytes;
    }
    AVBufferRef* buffer = av_buffer_pool_get(chromaPool_);
    if (buffer == nullptr)
        throw std::bad_alloc();
    return buffer;
}

// The frame takes the picture's own luma plane, and its chroma plane at the luma stride: as
// decoded when it already is NV12 or P010 at that stride, else interleaved into a pooled buffer.
// False for pictures whose samples must change first (planar 10-bit, widened to P010's bits).
bool LibavcodecFrameDecoder::holdPlanes(const AVFrame& picture, DecodedFrame& frame, bool planar)
{
    const bool tenBit = frame.pixelFormat == PixelFormat::P010;
    if (planar && tenBit)
        return false;
    const size_t stride = size_t(picture.linesize[0]);
    const uint32_t chromaWidth = uint32_t(halfRoundedUp(frame.width));
    const uint32_t chromaHeight = uint32_t(halfRoundedUp(frame.height));
    const size_t chromaRowBytes = size_t(chromaWidth) * 2 * bytesPerSample(frame.pixelFormat);
    if (stride < chromaRowBytes || stride > size_t(INT32_MAX))
        return false;
    auto held = std::make_shared<HeldPicture>();
    held->luma = referencePlane(picture, 0);
    const uint8_t* chroma = nullptr;
    if (!planar && size_t(picture.linesize[1]) == stride) {
        held->chroma = referencePlane(picture, 1);
        chroma = picture.data[1];
    } else {
        held->chroma = chromaBuffer(size_t(chromaHeight) * stride + chromaTailBytes);
        uint8_t* to = held->chroma->data;
        for (uint32_t y = 0; y < chromaHeight; ++y, to += stride) {
            const uint8_t* cb = picture.data[1] + ptrdiff_t(y) * picture.linesize[1];
            if (!planar)
                std::memcpy(to, cb, chromaRowBytes);
            else
                interleaveChroma8(cb, picture.data[2] + ptrdiff_t(y) * picture.linesize[2], to, chromaWidth);
        }
        chroma = held->chroma->data;
    }
    frame.stride = int32_t(stride);
    frame.held = HeldPlanes{picture.data[0], chroma, std::move(held)};
    return true;
}

DecodedFrame LibavcodecFrameDecoder::convertPicture(const AVFrame& picture)
{
    bool planar = false;
    bool tenBit = false;
    switch (picture.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: planar = true; break;
    case AV_PIX_FMT_YUV420P10LE: planar = true, tenBit = true; break;
    case AV_PIX_FMT_NV12: break;
    case AV_PIX_FMT_P010LE: tenBit = true; break;
    default: {
        const char* name = av_get_pix_fmt_name(AVPixelFormat(picture.format));
        throw std::runtime_error(fmt::format("unexpected decoded picture format {}", name != nullptr ? name : "none"));
    }
    }
    // The picture's own size: a stream may say less than its format description claims, and
    // copying the claimed size would read past the picture.
    const auto width = uint32_t(picture.width);
    const auto height = uint32_t(picture.height);
    if (picture.width < 1 || picture.height < 1 || width > maxFrameDimension || height > maxFrameDimension ||
        picture.data[0] == nullptr || picture.data[1] == nullptr || (planar && picture.data[2] == nullptr) ||
        picture.linesize[0] <= 0 || picture.linesize[1] <= 0 || (planar && picture.linesize[2] <= 0))
        throw std::runtime_error(fmt::format("invalid decoded picture {}x{}", picture.width, picture.height));

    DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixelFormat = tenBit ? PixelFormat::P010 : PixelFormat::Nv12;
    frame.timestamp = picture.pts != AV_NOPTS_VALUE ? picture.pts : 0;
    frame.color = readColorDescription(&picture, format_, &outputColor_);
    if (holdPlanes(picture, frame, planar))
        return frame;
    const uint32_t sample = bytesPerSample(frame.pixelFormat);
    const size_t stride = (size_t(roundUpToEven(width)) * sample + 31) / 32 * 32;
    frame.stride = int32_t(stride);
    const uint32_t chromaWidth = uint32_t(halfRoundedUp(width));
    const uint32_t chromaHeight = uint32_t(halfRoundedUp(height));
    frame.bytes.reserve((size_t(height) + chromaHeight) * stride);
    thread_local std::vector<uint8_t> rowBuffer;
    appendLuma(frame.bytes, picture, stride, width, height, planar && tenBit, rowBuffer);
    appendChroma(frame.bytes, picture, stride, chromaWidth, chromaHeight, planar, tenBit, rowBuffer);
    return frame;
}

} // namespace media
