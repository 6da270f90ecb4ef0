// The session's audio: packets for the C interface's readers and the renderer that plays them.
#include "capture/CaptureSession.h"

#include "log/DiagnosticLog.h"
#include "media/WasapiRenderer.h"

#include <fmt/format.h>

namespace capture {

// Queues each playable payload as a numbered packet and passes the same bytes to a renderer that
// is created on first use. Queue, counter and renderer share one mutex, so the query methods see a
// consistent state.
void CaptureSession::handleAudioPayload(const media::AudioStreamBasicDescription& format,
                                        std::span<const std::uint8_t> bytes, bool& outputDisabled)
{
    std::lock_guard lock(audioMutex_);
    const media::WasapiBufferPlan plan = media::planWasapiBuffer(format, 0);
    // A refused format or empty payload uses no sequence number, but its bytes still go on to the
    // renderer below.
    if (plan.ok && !bytes.empty()) {
        auto packet = std::make_shared<AudioPacket>();
        packet->sequence = ++audioSequence_;
        packet->sampleRate = static_cast<std::uint32_t>(format.sampleRate);
        packet->channels = static_cast<std::uint16_t>(format.channelsPerFrame);
        packet->bitsPerSample = static_cast<std::uint16_t>(format.bitsPerChannel);
        packet->bytes.assign(bytes.begin(), bytes.end());
        audioQueue_.push_back(std::move(packet));
        // The oldest go first: the 257th packet pushes out one, so a slow reader meets a gap in
        // the sequence.
        while (audioQueue_.size() > AudioPacketQueueLimit)
            audioQueue_.pop_front();
    }
    if (outputDisabled)
        return;
    try {
        if (!audioRenderer_)
            audioRenderer_ = std::make_unique<media::WasapiRenderer>(
                format, audioEnabled_.load(), volume_.load(),
                static_cast<std::uint32_t>(media::WasapiLatencyProfile::Wired));
        audioRenderer_->enqueue(bytes);
    } catch (const std::exception& error) {
        diagnostics::log(fmt::format("wasapi initialization_disabled error={}", error.what()));
        // The flag belongs to the caller, so later payloads are still queued but skip the
        // renderer.
        outputDisabled = true;
    }
}

void CaptureSession::resetAudioOutput()
{
    // Outlives the lock scope, so the renderer's destructor runs with the mutex free.
    std::unique_ptr<media::WasapiRenderer> renderer;
    {
        std::lock_guard lock(audioMutex_);
        renderer = std::move(audioRenderer_);
        audioQueue_.clear();
    }
}

std::size_t CaptureSession::queuedAudioPackets()
{
    std::lock_guard lock(audioMutex_);
    return audioQueue_.size();
}

bool CaptureSession::hasAudioRenderer()
{
    std::lock_guard lock(audioMutex_);
    return audioRenderer_ != nullptr;
}

} // namespace capture
