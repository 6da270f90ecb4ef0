#pragma once
// The machine's default audio output, as a renderer needs it: a shared-mode stream of
// interleaved signed 16-bit little-endian PCM with a fixed buffer that the renderer tops up
// whenever the stream signals its render event. Every failure is a std::runtime_error whose
// text begins with the operation that failed.
#include "platform/wake_event.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform::audio {

struct PcmFormat {
    std::uint32_t sampleRate = 48000;
    std::uint32_t channels = 2;
};

// One session on the output that was the default when it opened. It fails (and stays failed)
// when the output goes away; the owner opens a new one.
class RenderStream {
public:
    virtual ~RenderStream() = default;
    virtual std::string_view mode() const = 0;
    // The buffer the renderer keeps filled, and the output's period within it, in frames.
    virtual std::uint64_t bufferFrames() const = 0;
    virtual std::uint64_t periodFrames() const = 0;
    // Frames written but not yet played out of the buffer.
    virtual std::uint64_t pendingFrames() = 0;
    // A writable area of `frames` frames, handed over by releaseBuffer.
    virtual std::span<std::uint8_t> acquireBuffer(std::uint64_t frames) = 0;
    virtual void releaseBuffer(std::uint64_t frames, bool silent) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // `renderEvent` is set whenever the stream can take more frames (and when it fails).
    virtual std::unique_ptr<RenderStream> openDefaultRenderStream(const PcmFormat& format,
                                                                  WakeEvent& renderEvent) = 0;
};

// The sound server of the user's session (PulseAudio, or PipeWire's pulse server).
std::shared_ptr<AudioOutput> systemAudioOutput();

// Raises the calling thread to a modest real-time priority where the process is allowed to;
// otherwise leaves it as it is. Returns whether it did.
bool raiseToAudioThreadPriority();

} // namespace platform::audio
