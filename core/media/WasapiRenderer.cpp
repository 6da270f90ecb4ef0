/*
 * Moves PCM from a producer thread to an output stream through a ring, using a render thread that
 * the constructor starts and the destructor joins. ringMutex_ guards the ring's indices, its depth
 * and the levels, while the gain target and the counters are atomics. The render thread runs
 * endpoint sessions one after another: open a stream, wait for the start-up level, prime the
 * buffer, start, then refill on render events. An exception ends a session and, after a pause, a
 * new one opens with whatever the ring still holds. Packet sizes and the endpoint's buffer size
 * both feed the levels, so enqueue and the session each recompute them.
 */
#include "media/WasapiRenderer.h"

#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace media {
namespace {

constexpr std::uint32_t LinearPcmFormatId = 0x6C70636D; // 'lpcm'
constexpr std::int32_t UnityGain = 10000;
constexpr auto RetryPause = std::chrono::milliseconds(500);
constexpr auto StartupWaitSlice = std::chrono::milliseconds(500);
constexpr auto RenderEventLimit = std::chrono::milliseconds(1000);

bool worthLogging(std::uint64_t count)
{
    return count <= 3 || count % 100 == 0;
}

// Compares before it adds, so the sum cannot wrap: b is checked against the room left under cap,
// and a sum beyond it becomes cap.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b, std::uint64_t cap)
{
    return a > cap || b > cap - std::min(a, cap) ? cap : std::min(cap, a + b);
}

// Rounds up, so a duration never comes out short: 180 ms at 11025 Hz is 1984.5 and gives 1985
// frames.
std::uint64_t framesForMilliseconds(double rate, double milliseconds)
{
    return static_cast<std::uint64_t>(std::ceil(rate * milliseconds / 1000.0));
}

// Callers must filter out NaN first, because clamp passes it through and lround has no defined
// result for it. A volume of 0.5 gives 5000 units.
std::int32_t volumeUnitsOf(float volume)
{
    return static_cast<std::int32_t>(std::lround(static_cast<double>(std::clamp(volume, 0.0f, 1.0f)) * UnityGain));
}

// RAII guard that stops a started stream however the session ends.
struct StartedStream {
    platform::audio::RenderStream* stream = nullptr;
    ~StartedStream()
    {
        if (!stream)
            return;
        // An exception leaving a destructor would terminate the process, so a failed stop is
        // swallowed here.
        try {
            stream->stop();
        } catch (const std::exception&) {
        }
    }
};

} // namespace

bool isPlayablePcmFormat(const AudioStreamBasicDescription& format)
{
    // Of the flag bits in the mask, 0x04 (signed integer) must be set, and 0x01 (float), 0x02 (big
    // endian) and 0x20 (non-interleaved) must be clear. Other bits are ignored, so 0x0C passes and
    // 0x0E does not. The bytesPerFrame test rules out padding, which readFrames relies on when it
    // steps two bytes per channel.
    return format.formatId == LinearPcmFormatId && (format.formatFlags & 0x27u) == 0x04u &&
           std::isfinite(format.sampleRate) && format.sampleRate >= 8000.0 && format.sampleRate <= 192000.0 &&
           format.channelsPerFrame >= 1 && format.channelsPerFrame <= 8 && format.bitsPerChannel == 16 &&
           format.bytesPerFrame == 2 * format.channelsPerFrame;
}

// Callers must test ok before using the sizes, since a refused plan may be partly filled in. The
// largest of three bounds wins: at 48000 Hz a sixth of a second is 8000 frames, so 8192 is used,
// while 192000 Hz gives 32000.
WasapiBufferPlan planWasapiBuffer(const AudioStreamBasicDescription& format, std::uint64_t minimumFrames)
{
    WasapiBufferPlan plan;
    if (!isPlayablePcmFormat(format))
        return plan;
    plan.blockAlign = format.bytesPerFrame;
    plan.capacityFrames =
        std::max({std::uint64_t{8192}, static_cast<std::uint64_t>(format.sampleRate / 6.0), minimumFrames});
    if (plan.capacityFrames > std::numeric_limits<std::uint64_t>::max() / plan.blockAlign)
        return plan;
    plan.capacityBytes = plan.capacityFrames * plan.blockAlign;
    plan.ok = true;
    return plan;
}

// Keeps startup <= highWater <= capacity, so a queue trimmed to the high-water level can still
// reach the start-up level. Start-up covers one endpoint buffer plus the largest packet, and high
// water leaves room for one more packet. With packets of 480, capacity 8192, an endpoint buffer of
// 4096 and bases 3072 and 4096, startup is 4576 and highWater 5056.
WasapiLevels computeWasapiLevels(std::uint64_t packetMax, std::uint64_t capacity, std::uint64_t endpointBufferFrames,
                                 std::uint64_t startupBase, std::uint64_t highWaterBase)
{
    if (capacity == 0)
        return {};
    const std::uint64_t pm = std::min(capacity, packetMax);
    const std::uint64_t buf = std::min(capacity, endpointBufferFrames);
    std::uint64_t startup = std::max(std::min(capacity, startupBase), pm);
    if (buf != 0)
        startup = std::max(startup, saturatingAdd(pm, buf, capacity));
    const std::uint64_t highWater =
        std::max({std::min(capacity, highWaterBase), saturatingAdd(startup, pm, capacity), startup});
    return {startup, highWater};
}

WasapiRenderer::WasapiRenderer(const AudioStreamBasicDescription& format, bool enabled, float volume,
                               std::uint32_t latencyProfile, std::shared_ptr<platform::audio::AudioOutput> output)
    : format_(format), output_(output ? std::move(output) : platform::audio::systemAudioOutput())
{
    WasapiBufferPlan plan = planWasapiBuffer(format, 0);
    if (!plan.ok)
        throw std::invalid_argument(
            fmt::format("unsupported QuickTime audio format id=0x{:08X} flags=0x{:X} rate={} channels={} bits={} bpf={}",
                        format.formatId, format.formatFlags, format.sampleRate, format.channelsPerFrame,
                        format.bitsPerChannel, format.bytesPerFrame));
    // Any profile value other than Wireless gets the fixed wired levels. At 48000 Hz the wireless
    // ones are 8640 frames to start and 19200 at most, in a ring of 24000.
    const bool wireless = latencyProfile == static_cast<std::uint32_t>(WasapiLatencyProfile::Wireless);
    if (wireless) {
        plan = planWasapiBuffer(format, framesForMilliseconds(format.sampleRate, 500));
        if (!plan.ok)
            throw std::invalid_argument("PulseAudio buffer size overflow");
        startupBase_ = framesForMilliseconds(format.sampleRate, 180);
        highWaterBase_ = framesForMilliseconds(format.sampleRate, 400);
    } else {
        startupBase_ = 3072;
        highWaterBase_ = 4096;
    }
    blockAlign_ = plan.blockAlign;
    capacity_ = plan.capacityFrames;
    ring_.resize(plan.capacityBytes);
    levels_ = computeWasapiLevels(0, capacity_, 0, startupBase_, highWaterBase_);

    enabled_.store(enabled, std::memory_order_relaxed);
    const std::int32_t units = std::isfinite(volume) ? volumeUnitsOf(volume) : UnityGain;
    volume_.store(units, std::memory_order_relaxed);
    // Starting at the target gain means the first audio is not ramped.
    appliedGain_ = enabled ? units : 0;

    diagnostics::log(fmt::format("wasapi source rate={} channels={} bits={} block_align={} capacity_frames={}",
                                 format.sampleRate, format.channelsPerFrame, format.bitsPerChannel, blockAlign_,
                                 capacity_));
    // Must stay last: the thread uses the ring, the levels and the gain as soon as it runs.
    renderThread_ = std::jthread([this](std::stop_token stop) { renderThreadMain(std::move(stop)); });
}

WasapiRenderer::~WasapiRenderer()
{
    // The stop request comes before the event, so a thread woken by the event already sees the
    // request. The event is needed as well, because a stop request alone does not end a wait on
    // events.
    renderThread_.request_stop();
    stopEvent_.set();
    if (renderThread_.joinable())
        renderThread_.join();
}

// The caller holds ringMutex_. Call this after changing packetMax_ or endpointBufferFrames_, or
// the levels go stale.
void WasapiRenderer::recomputeLevelsLocked()
{
    levels_ = computeWasapiLevels(packetMax_, capacity_, endpointBufferFrames_, startupBase_, highWaterBase_);
}

void WasapiRenderer::enqueue(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return;
    if (payload.size() % blockAlign_ != 0) {
        diagnostics::log(fmt::format("wasapi drop malformed_bytes={} block_align={}", payload.size(), blockAlign_));
        return;
    }
    std::uint64_t frames = payload.size() / blockAlign_;
    // A payload larger than the whole ring keeps its newest frames, and the skipped head counts as
    // dropped.
    if (frames > capacity_) {
        const std::uint64_t skipped = frames - capacity_;
        payload = payload.subspan(skipped * blockAlign_);
        droppedFrames_.fetch_add(skipped, std::memory_order_relaxed);
        frames = capacity_;
    }

    std::uint64_t drop = 0;
    std::uint64_t depth = 0;
    WasapiLevels levels;
    std::uint64_t packetMax = 0;
    {
        std::lock_guard lock(ringMutex_);
        // The largest of the last 16 packets sets the levels, so one unusually large packet stops
        // raising them after 16 more.
        packetHistory_[packetHistoryIndex_] = frames;
        packetHistoryIndex_ = (packetHistoryIndex_ + 1) % 16;
        packetMax_ = *std::max_element(std::begin(packetHistory_), std::end(packetHistory_));
        recomputeLevelsLocked();

        // Makes room before writing by advancing the read index over the oldest frames. With 4000
        // queued, a packet of 480 and a high water of 4096, 384 frames go and the queue ends at
        // 4096. The limit never exceeds capacity, so the copy below cannot overwrite queued audio.
        const std::uint64_t limit = std::max(levels_.highWater, frames);
        if (queued_ > limit - frames)
            drop = queued_ - (limit - frames);
        readIndex_ = (readIndex_ + drop) % capacity_;
        queued_ -= drop;

        // A packet that crosses the end of the ring is copied in two parts, the second to the
        // ring's start.
        const std::uint64_t firstPart = std::min(frames, capacity_ - writeIndex_);
        std::memcpy(ring_.data() + writeIndex_ * blockAlign_, payload.data(), firstPart * blockAlign_);
        if (firstPart < frames)
            std::memcpy(ring_.data(), payload.data() + firstPart * blockAlign_, (frames - firstPart) * blockAlign_);
        writeIndex_ = (writeIndex_ + frames) % capacity_;
        queued_ += frames;

        depth = queued_;
        levels = levels_;
        packetMax = packetMax_;
    }
    // Logging waits until the lock is released, so it does not hold up the render thread.
    if (drop > 0) {
        const std::uint64_t droppedTotal = droppedFrames_.fetch_add(drop, std::memory_order_relaxed) + drop;
        const std::uint64_t catchUps = catchUps_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (worthLogging(catchUps))
            diagnostics::log(fmt::format(
                "wasapi queue_catchup n={} dropped={} dropped_total={} depth={} startup={} high_water={} packet_max={}",
                catchUps, drop, droppedTotal, depth, levels.startup, levels.highWater, packetMax));
    }
    // Wakes a session that is waiting for its start-up level.
    dataEvent_.set();
}

void WasapiRenderer::setEnabled(bool enabled)
{
    // Muting does not pause the queue: readFrames keeps consuming frames and ramps their gain to
    // zero.
    enabled_.store(enabled, std::memory_order_relaxed);
}

void WasapiRenderer::setVolume(float volume)
{
    if (!std::isfinite(volume))
        return;
    volume_.store(volumeUnitsOf(volume), std::memory_order_relaxed);
}

std::uint64_t WasapiRenderer::readFrames(std::span<std::uint8_t> destination, std::uint64_t framesWanted)
{
    std::lock_guard lock(ringMutex_);
    const std::uint64_t frames = std::min({queued_, framesWanted, destination.size() / blockAlign_});
    // Returning here leaves appliedGain_ alone, so a pending volume change ramps in over the next
    // real audio.
    if (frames == 0)
        return 0;
    const std::uint64_t firstPart = std::min(frames, capacity_ - readIndex_);
    std::memcpy(destination.data(), ring_.data() + readIndex_ * blockAlign_, firstPart * blockAlign_);
    if (firstPart < frames)
        std::memcpy(destination.data() + firstPart * blockAlign_, ring_.data(), (frames - firstPart) * blockAlign_);
    readIndex_ = (readIndex_ + frames) % capacity_;
    queued_ -= frames;

    const std::int64_t target = enabled_.load(std::memory_order_relaxed) ? volume_.load(std::memory_order_relaxed) : 0;
    const std::int64_t start = appliedGain_;
    const std::uint32_t channels = blockAlign_ / 2;
    const auto count = static_cast<std::int64_t>(frames);
    for (std::int64_t frame = 0; frame < count; ++frame) {
        // Moves linearly from the last applied gain and lands exactly on the target at the last
        // frame, which avoids a jump in level. From 0 to 10000 over 480 frames, the first gain is
        // 20 and the last 10000.
        const std::int64_t gain = start + ((frame + 1) * (target - start)) / count;
        std::uint8_t* bytes = destination.data() + frame * blockAlign_;
        for (std::uint32_t channel = 0; channel < channels; ++channel, bytes += 2) {
            const auto sample = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
            // Gain stays within 0 to 10000, so the scaled value always fits in 16 bits.
            const auto scaled = static_cast<std::int16_t>((sample * gain) / UnityGain);
            const auto raw = static_cast<std::uint16_t>(scaled);
            bytes[0] = static_cast<std::uint8_t>(raw & 0xFF);
            bytes[1] = static_cast<std::uint8_t>(raw >> 8);
        }
    }
    appliedGain_ = static_cast<std::int32_t>(target);
    return frames;
}

std::uint64_t WasapiRenderer::queuedFrames() const
{
    std::lock_guard lock(ringMutex_);
    return queued_;
}

WasapiLevels WasapiRenderer::levels() const
{
    std::lock_guard lock(ringMutex_);
    return levels_;
}

WasapiRendererCounters WasapiRenderer::counters() const
{
    // Four separate loads, so the values may come from slightly different moments.
    return {renderedFrames_.load(), droppedFrames_.load(), underruns_.load(), catchUps_.load()};
}

bool WasapiRenderer::stopRequested() const
{
    return renderThread_.get_stop_token().stop_requested() || stopEvent_.isSet();
}

void WasapiRenderer::renderThreadMain(std::stop_token stop)
{
    // The low-latency scheduling the output engine would grant; refused without the right to it.
    platform::audio::raiseToAudioThreadPriority();
    while (!stop.stop_requested() && !stopEvent_.isSet()) {
        try {
            runEndpointSession(stop);
        } catch (const std::exception& error) {
            diagnostics::log(fmt::format("wasapi endpoint_error={} retry_ms=500", error.what()));
            // Waiting on the stop event instead of sleeping lets shutdown cut the retry pause
            // short.
            if (platform::waitForAnyEvent({&stopEvent_}, RetryPause) == 0)
                break;
        }
    }
    const WasapiRendererCounters totals = counters();
    diagnostics::log(fmt::format("wasapi stopped rendered_frames={} dropped_frames={} underruns={}",
                                 totals.renderedFrames, totals.droppedFrames, totals.underruns));
}

// Tops the endpoint up to bufferFrames and pads what the queue lacks with silence. With a buffer
// of 960, 480 pending and 300 queued, it copies 300 frames, zeroes 180 and counts one underrun. Do
// not call it with ringMutex_ held, because readFrames locks it.
void WasapiRenderer::fill(platform::audio::RenderStream& stream, std::uint64_t bufferFrames, bool countUnderrun)
{
    const std::uint64_t pending = stream.pendingFrames();
    if (pending >= bufferFrames)
        return;
    const std::uint64_t wanted = bufferFrames - pending;
    std::span<std::uint8_t> buffer = stream.acquireBuffer(wanted);
    const std::uint64_t copied = readFrames(buffer, wanted);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied * blockAlign_), buffer.end(), std::uint8_t{0});
    if (copied < wanted && countUnderrun) {
        const std::uint64_t underruns = underruns_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (worthLogging(underruns))
            diagnostics::log(fmt::format("wasapi underrun n={} requested={} copied={} queue={}", underruns, wanted,
                                         copied, queuedFrames()));
    }
    // The second argument is true only when no queued audio was copied; renderedFrames_ likewise
    // leaves out the padding.
    stream.releaseBuffer(wanted, copied == 0);
    renderedFrames_.fetch_add(copied, std::memory_order_relaxed);
}

void WasapiRenderer::runEndpointSession(std::stop_token stop)
{
    // Clears any signal left by an earlier session before the new stream gets the event.
    renderEvent_.reset();
    platform::audio::PcmFormat pcm;
    pcm.sampleRate = static_cast<std::uint32_t>(format_.sampleRate);
    pcm.channels = format_.channelsPerFrame;
    std::unique_ptr<platform::audio::RenderStream> stream = output_->openDefaultRenderStream(pcm, renderEvent_);
    const std::uint64_t bufferFrames = stream->bufferFrames();
    {
        std::lock_guard lock(ringMutex_);
        // The real buffer size can raise the start-up level, so it must be known before the wait
        // below.
        endpointBufferFrames_ = bufferFrames;
        recomputeLevelsLocked();
    }
    diagnostics::log(fmt::format("wasapi initialized mode={} period_frames={} buffer_frames={}", stream->mode(),
                                 stream->periodFrames(), bufferFrames));

    for (;;) {
        if (stop.stop_requested() || stopEvent_.isSet())
            return;
        {
            std::lock_guard lock(ringMutex_);
            if (queued_ >= levels_.startup)
                break;
        }
        // A timeout or new data just repeats the depth check; only the stop event, at index 0,
        // ends the session here.
        if (platform::waitForAnyEvent({&stopEvent_, &dataEvent_}, StartupWaitSlice) == 0)
            return;
    }

    WasapiLevels levels;
    std::uint64_t packetMax = 0;
    std::uint64_t bufferedBeforeStart = 0;
    {
        std::lock_guard lock(ringMutex_);
        levels = levels_;
        packetMax = packetMax_;
        bufferedBeforeStart = queued_;
    }
    // Priming before start gives the stream real audio from its first period; a shortfall here is
    // not an underrun.
    fill(*stream, bufferFrames, false);
    StartedStream started;
    stream->start();
    // Set only after start succeeds, so a failed start is not followed by a stop. The guard is
    // declared after the stream and so is destroyed first, while the stream still exists.
    started.stream = stream.get();
    diagnostics::log(fmt::format("wasapi playback_started queue_frames={} buffered_before_start={} startup_frames={} "
                                 "high_water_frames={} packet_max={} rebuffer=0",
                                 queuedFrames(), bufferedBeforeStart, levels.startup, levels.highWater, packetMax));

    while (!stop.stop_requested()) {
        const int woke = platform::waitForAnyEvent({&stopEvent_, &renderEvent_}, RenderEventLimit);
        if (woke == 0)
            break;
        // The exception reaches renderThreadMain, which opens a fresh stream. An empty queue does
        // not come this way: fill plays silence and the session goes on.
        if (woke < 0)
            throw std::runtime_error("PulseAudio render event timed out");
        fill(*stream, bufferFrames, true);
    }
}

} // namespace media
