#include "sim/capture/ScriptedCaptureSession.h"

#include "capture/UsbCaptureToken.h"
#include "sim/capture/ScriptedSessionFactory.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace tavrin::sim {
namespace {

constexpr std::size_t kAudioQueueLimit = 32;
constexpr std::uint32_t kSpareStride = 32;
constexpr std::uint32_t kSpareLumaRows = 8;
constexpr std::size_t kPictures = 4;

} // namespace

ScriptedCaptureSession::ScriptedCaptureSession(std::string udid, capture::CaptureSessionSettings settings,
                                               std::u16string productType, CaptureScript script)
    : udid_(std::move(udid)), productType_(std::move(productType)), script_(std::move(script)), settings_(settings)
{
}

ScriptedCaptureSession::~ScriptedCaptureSession()
{
    stop();
}

void ScriptedCaptureSession::start()
{
    if (!script_.startError.empty())
        throw std::runtime_error(script_.startError);
    if (!script_.play)
        return;
    capture::acquireUsbTokenForCapture();
    {
        std::lock_guard lock(mutex_);
        holdsToken_ = true;
        status_.state = 1;
        status_.message = u"Activating";
    }
    runner_ = std::thread([this] { run(); });
}

void ScriptedCaptureSession::run()
{
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::milliseconds(script_.activationMs), [this] { return stopping_; }))
        return;
    lock.unlock();
    releaseToken();
    lock.lock();
    status_.state = 4;
    status_.width = script_.width;
    status_.height = script_.height;
    status_.message = u"Streaming";
    std::uint32_t frameNumber = 0;
    // The stream cycles through a few pictures drawn once, so a phone-sized stream costs a copy
    // per frame rather than a drawing; frames leave on a fixed schedule, as a screen sends them.
    std::vector<std::shared_ptr<const media::DecodedFrame>> pictures;
    const auto interval = script_.frameIntervalUs ? std::chrono::microseconds(script_.frameIntervalUs)
                                                  : std::chrono::microseconds(script_.frameIntervalMs * 1000);
    auto due = std::chrono::steady_clock::now();
    while (!stopping_) {
        ++frameNumber;
        const std::int64_t timestamp = std::int64_t(frameNumber) * 166667;
        lock.unlock();
        if (pictures.size() < kPictures)
            pictures.push_back(makeSyntheticNv12Frame(script_.width, script_.height, frameNumber, 0));
        auto frame = std::make_shared<media::DecodedFrame>(*pictures[(frameNumber - 1) % kPictures]);
        frame->timestamp = timestamp;
        capture::AudioPacket packet;
        packet.sampleRate = 48000;
        packet.channels = 2;
        packet.bitsPerSample = 16;
        packet.bytes.assign(3200, std::uint8_t(frameNumber));
        lock.lock();
        latest_ = std::move(frame);
        ++status_.videoFrames;
        status_.framesPerSecond = 60.0;
        packet.sequence = nextSequence_++;
        audio_.push_back(std::make_shared<capture::AudioPacket>(std::move(packet)));
        if (audio_.size() > kAudioQueueLimit)
            audio_.pop_front();
        ++status_.audioPackets;
        status_.audioSampleRate = 48000;
        status_.audioChannels = 2;
        due += interval;
        if (due < std::chrono::steady_clock::now() - interval)
            due = std::chrono::steady_clock::now(); // fell behind: no burst to catch up
        wake_.wait_until(lock, due, [this] { return stopping_; });
    }
}

void ScriptedCaptureSession::releaseToken()
{
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        held = holdsToken_;
        holdsToken_ = false;
    }
    if (held)
        capture::releaseUsbTokenAfterCapture();
}

void ScriptedCaptureSession::stop()
{
    ++stopCalls_;
    bool wasRunning = false;
    {
        std::lock_guard lock(mutex_);
        wasRunning = !stopping_;
        stopping_ = true;
        if (wasRunning)
            status_.state = 5;
    }
    wake_.notify_all();
    if (runner_.joinable() && runner_.get_id() != std::this_thread::get_id())
        runner_.join();
    releaseToken();
    std::lock_guard lock(mutex_);
    latest_.reset();
    if (wasRunning) {
        status_.state = script_.finalState;
        status_.failureStage = script_.finalFailureStage;
        status_.errorCode = script_.finalErrorCode;
        status_.message = script_.finalMessage;
    }
}

capture::CaptureSessionStatus ScriptedCaptureSession::status()
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::uint64_t ScriptedCaptureSession::latestVideoTimestamp()
{
    std::lock_guard lock(mutex_);
    return latest_ ? std::uint64_t(latest_->timestamp) : 0;
}

std::shared_ptr<const media::DecodedFrame> ScriptedCaptureSession::latestFrame()
{
    std::lock_guard lock(mutex_);
    return latest_;
}

std::shared_ptr<const media::DecodedFrame> ScriptedCaptureSession::latestFrameForPreview()
{
    return latestFrame();
}

std::shared_ptr<capture::AudioPacket> ScriptedCaptureSession::nextAudioPacket(std::uint64_t after)
{
    std::lock_guard lock(mutex_);
    for (const auto& packet : audio_)
        if (packet->sequence > after)
            return packet;
    return nullptr;
}

void ScriptedCaptureSession::setAudioEnabled(bool enabled)
{
    {
        std::lock_guard lock(mutex_);
        settings_.playAudio = enabled ? 1 : 0;
    }
    noteAudio(udid_, "switched", enabled);
}

void ScriptedCaptureSession::setAudioVolume(float volume)
{
    std::lock_guard lock(mutex_);
    settings_.volume = volume;
}

void ScriptedCaptureSession::setRenderFpsLimit(std::uint32_t framesPerSecond)
{
    std::lock_guard lock(mutex_);
    settings_.renderFpsLimit = framesPerSecond;
}

std::uint32_t ScriptedCaptureSession::renderFpsLimit()
{
    std::lock_guard lock(mutex_);
    return settings_.renderFpsLimit;
}

void ScriptedCaptureSession::requestDecoderPolicy(std::uint8_t policy)
{
    std::lock_guard lock(mutex_);
    settings_.decoderPolicy = policy;
}

capture::DecoderSwitchStatus ScriptedCaptureSession::decoderSwitchStatus()
{
    std::lock_guard lock(mutex_);
    capture::DecoderSwitchStatus result;
    result.requestedPolicy = result.appliedPolicy = settings_.decoderPolicy;
    return result;
}

void ScriptedCaptureSession::publishFrame(std::shared_ptr<const media::DecodedFrame> frame)
{
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
}

void ScriptedCaptureSession::queueAudio(capture::AudioPacket packet)
{
    std::lock_guard lock(mutex_);
    audio_.push_back(std::make_shared<capture::AudioPacket>(std::move(packet)));
    if (audio_.size() > kAudioQueueLimit)
        audio_.pop_front();
}

void ScriptedCaptureSession::setStatus(capture::CaptureSessionStatus status)
{
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}

capture::CaptureSessionSettings ScriptedCaptureSession::settings()
{
    std::lock_guard lock(mutex_);
    return settings_;
}

std::shared_ptr<media::DecodedFrame> makeSyntheticNv12Frame(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t seed, std::int64_t timestamp)
{
    auto frame = std::make_shared<media::DecodedFrame>();
    frame->width = width;
    frame->height = height;
    frame->stride = std::int32_t(width + (width & 1) + kSpareStride);
    frame->timestamp = timestamp;
    frame->pixelFormat = media::PixelFormat::Nv12;
    frame->color.matrix = media::YcbcrMatrix::Bt709;
    frame->color.range = media::ColorRange::Full;
    const std::size_t stride = std::size_t(frame->stride);
    const std::size_t lumaRows = height + kSpareLumaRows;
    frame->bytes.assign(stride * (lumaRows + (lumaRows + 1) / 2), 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            frame->bytes[y * stride + x] = std::uint8_t(x * 7 + y * 3 + seed);
    std::uint8_t* chroma = frame->bytes.data() + lumaRows * stride;
    for (std::uint32_t y = 0; y < (height + 1) / 2; ++y)
        for (std::uint32_t x = 0; x < (width + 1) / 2; ++x) {
            chroma[y * stride + 2 * x] = std::uint8_t(x * 5 + seed);
            chroma[y * stride + 2 * x + 1] = std::uint8_t(y * 9 + 2 * seed);
        }
    return frame;
}

} // namespace tavrin::sim
