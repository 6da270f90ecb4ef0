// The audio output over PulseAudio's asynchronous API (PipeWire's pulse server answers the same
// way). Each render stream owns a threaded main loop, a context and a playback stream on the
// default sink; the loop's thread only signals, the renderer's thread does all the work.
#include "platform/audio_output.h"

#include <fmt/format.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::audio {
namespace {

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// How long the server may take to answer one request before the output counts as failed, so a
// server that hangs never blocks the renderer's thread (and with it the renderer's owner).
constexpr pa_usec_t ServerAnswerLimitUs = 2'000'000;

class PulseRenderStream final : public RenderStream {
public:
    PulseRenderStream(const PcmFormat& format, WakeEvent& renderEvent);
    ~PulseRenderStream() override;
    PulseRenderStream(const PulseRenderStream&) = delete;
    PulseRenderStream& operator=(const PulseRenderStream&) = delete;

    std::string_view mode() const override { return "pulse"; }
    std::uint64_t bufferFrames() const override { return bufferFrames_; }
    std::uint64_t periodFrames() const override { return periodFrames_; }
    std::uint64_t pendingFrames() override;
    std::span<std::uint8_t> acquireBuffer(std::uint64_t frames) override;
    void releaseBuffer(std::uint64_t frames, bool silent) override;
    void start() override { cork(false, "start audio stream"); }
    void stop() override { cork(true, "stop audio stream"); }

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void streamWantsData(pa_stream* stream, std::size_t bytes, void* self);
    static void operationDone(pa_stream* stream, int success, void* self);
    static void answerOverdue(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    // With the loop locked: waits until `done` says so; throws when the server does not answer
    // within the limit. `done` throws itself when the server or the stream failed.
    template <typename Done>
    void waitLocked(Done done, std::string_view operation);

    void connect(const PcmFormat& format);
    // With the loop locked: throws when the server or the stream went away.
    void checkAliveLocked(std::string_view operation) const;
    [[noreturn]] void failLocked(std::string_view operation) const;
    void cork(bool paused, std::string_view operation);
    void teardown() noexcept;

    WakeEvent& renderEvent_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::uint32_t blockAlign_ = 0;
    std::uint64_t bufferFrames_ = 0;
    std::uint64_t periodFrames_ = 0;
    std::vector<std::uint8_t> staging_;
    bool overdue_ = false;
};

PulseRenderStream::PulseRenderStream(const PcmFormat& format, WakeEvent& renderEvent) : renderEvent_(renderEvent)
{
    try {
        connect(format);
    } catch (...) {
        teardown();
        throw;
    }
}

PulseRenderStream::~PulseRenderStream()
{
    teardown();
}

void PulseRenderStream::contextChanged(pa_context* context, void* self)
{
    auto* stream = static_cast<PulseRenderStream*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        stream->renderEvent_.set();
    pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseRenderStream::streamChanged(pa_stream* pulseStream, void* self)
{
    auto* stream = static_cast<PulseRenderStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(pulseStream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        stream->renderEvent_.set();
    pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseRenderStream::streamWantsData(pa_stream*, std::size_t, void* self)
{
    static_cast<PulseRenderStream*>(self)->renderEvent_.set();
}

void PulseRenderStream::operationDone(pa_stream*, int, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseRenderStream*>(self)->loop_, 0);
}

void PulseRenderStream::answerOverdue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* stream = static_cast<PulseRenderStream*>(self);
    stream->overdue_ = true;
    pa_threaded_mainloop_signal(stream->loop_, 0);
}

template <typename Done>
void PulseRenderStream::waitLocked(Done done, std::string_view operation)
{
    overdue_ = false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* timer =
        pa_context_rttime_new(context_, pa_rtclock_now() + ServerAnswerLimitUs, &PulseRenderStream::answerOverdue, this);
    struct TimerGuard {
        pa_mainloop_api* api;
        pa_time_event* timer;
        ~TimerGuard()
        {
            if (timer)
                api->time_free(timer);
        }
    } guard{api, timer};
    while (!done()) {
        if (overdue_)
            throw std::runtime_error(fmt::format("{} failed: the sound server did not answer", operation));
        pa_threaded_mainloop_wait(loop_);
    }
}

void PulseRenderStream::connect(const PcmFormat& format)
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        throw std::runtime_error("get default render endpoint failed: no main loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavrin");
    if (!context_)
        throw std::runtime_error("get default render endpoint failed: no context");
    pa_context_set_state_callback(context_, &PulseRenderStream::contextChanged, this);
    if (pa_threaded_mainloop_start(loop_) < 0)
        throw std::runtime_error("get default render endpoint failed: main loop did not start");

    LoopLock lock(loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        failLocked("get default render endpoint");
    waitLocked(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (!PA_CONTEXT_IS_GOOD(state))
                failLocked("get default render endpoint");
            return state == PA_CONTEXT_READY;
        },
        "get default render endpoint");

    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = format.sampleRate;
    sampleFormat.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&sampleFormat))
        throw std::runtime_error("initialize audio stream failed: invalid sample format");
    pa_channel_map map{};
    if (!pa_channel_map_init_auto(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT))
        throw std::runtime_error("initialize audio stream failed: no channel map");
    stream_ = pa_stream_new(context_, "Tavrin phone audio", &sampleFormat, &map);
    if (!stream_)
        failLocked("initialize audio stream");
    pa_stream_set_state_callback(stream_, &PulseRenderStream::streamChanged, this);
    pa_stream_set_write_callback(stream_, &PulseRenderStream::streamWantsData, this);

    // A 20 ms buffer refilled every 10 ms, as a shared-mode output with a low-latency engine
    // period. No pre-buffering on the server: the renderer starts and primes the stream itself
    // and never wants the server to pause for an underrun.
    blockAlign_ = 2 * format.channels;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = format.sampleRate / 50 * blockAlign_;
    attributes.prebuf = 0;
    attributes.minreq = format.sampleRate / 100 * blockAlign_;
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0)
        failLocked("initialize audio stream");
    waitLocked(
        [this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (!PA_STREAM_IS_GOOD(state))
                failLocked("initialize audio stream");
            return state == PA_STREAM_READY;
        },
        "initialize audio stream");
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
    bufferFrames_ = granted ? granted->tlength / blockAlign_ : attributes.tlength / blockAlign_;
    periodFrames_ = granted ? granted->minreq / blockAlign_ : attributes.minreq / blockAlign_;
    staging_.assign(bufferFrames_ * blockAlign_, 0);
}

void PulseRenderStream::checkAliveLocked(std::string_view operation) const
{
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        failLocked(operation);
}

void PulseRenderStream::failLocked(std::string_view operation) const
{
    const int error = context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
    throw std::runtime_error(fmt::format("{} failed: {}", operation, pa_strerror(error)));
}

std::uint64_t PulseRenderStream::pendingFrames()
{
    LoopLock lock(loop_);
    checkAliveLocked("audio stream padding");
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1))
        failLocked("audio stream padding");
    const std::uint64_t writableFrames = writable / blockAlign_;
    return writableFrames >= bufferFrames_ ? 0 : bufferFrames_ - writableFrames;
}

std::span<std::uint8_t> PulseRenderStream::acquireBuffer(std::uint64_t frames)
{
    if (frames > bufferFrames_)
        throw std::runtime_error("audio stream buffer failed: more frames than the buffer holds");
    return {staging_.data(), frames * blockAlign_};
}

void PulseRenderStream::releaseBuffer(std::uint64_t frames, bool silent)
{
    const std::size_t bytes = frames * blockAlign_;
    if (silent)
        std::fill_n(staging_.begin(), bytes, std::uint8_t{0});
    LoopLock lock(loop_);
    checkAliveLocked("audio stream write");
    if (pa_stream_write(stream_, staging_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        failLocked("audio stream write");
}

void PulseRenderStream::cork(bool paused, std::string_view operation)
{
    LoopLock lock(loop_);
    checkAliveLocked(operation);
    pa_operation* pending = pa_stream_cork(stream_, paused ? 1 : 0, &PulseRenderStream::operationDone, this);
    if (!pending)
        failLocked(operation);
    struct OperationGuard {
        pa_operation* operation;
        ~OperationGuard() { pa_operation_unref(operation); }
    } guard{pending};
    waitLocked(
        [this, pending, operation] {
            checkAliveLocked(operation);
            return pa_operation_get_state(pending) != PA_OPERATION_RUNNING;
        },
        operation);
}

void PulseRenderStream::teardown() noexcept
{
    if (loop_) {
        {
            LoopLock lock(loop_);
            if (stream_) {
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
                    pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
            if (context_) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
                context_ = nullptr;
            }
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

class PulseAudioOutput final : public AudioOutput {
public:
    std::unique_ptr<RenderStream> openDefaultRenderStream(const PcmFormat& format, WakeEvent& renderEvent) override
    {
        return std::make_unique<PulseRenderStream>(format, renderEvent);
    }
};

} // namespace

std::shared_ptr<AudioOutput> systemAudioOutput()
{
    static const std::shared_ptr<AudioOutput> output = std::make_shared<PulseAudioOutput>();
    return output;
}

bool raiseToAudioThreadPriority()
{
    sched_param parameters{};
    parameters.sched_priority = 10;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
}

} // namespace platform::audio
