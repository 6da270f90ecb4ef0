/*
 * Pops queued samples one at a time, decodes them and hands the newest picture to the session. One
 * thread runs the whole loop, so its own fields need no lock; the queue is touched under its mutex
 * and the published fields change inside updateVideoStatus. A sample goes from takeItem through
 * handleItem and ensureDecoder to decodeSubSample, which decodes by way of decodeWithSwitch and
 * passes the resulting frames to publish. A frame may leave the decoder later than its input went
 * in, so pendingFrames_ ties the two together by timestamp. An exception that no step handles ends
 * the loop and is recorded by runVideoWorker.
 */
#include "capture/VideoWorker.h"
#include "capture/AppleModelCatalogue.h"
#include "capture/ProtectedVideoDetector.h"
#include "log/DiagnosticLog.h"
#include "media/FrameGeometry.h"
#include "media/FrameRotation.h"
#include "media/MediaNames.h"
#include "media/SequenceHeader.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>

namespace capture {
namespace {

// Gives 0 when the planes cannot be located, so the caller can log such a frame like any other.
std::uint64_t nv12Bytes(const media::DecodedFrame& frame)
{
    const auto planes = media::locateFramePlanes(frame);
    return planes ? planes->byteCount() : 0;
}

// Bounds the bookkeeping when the decoder takes input without returning frames: the 513th entry
// pushes out the oldest.
constexpr std::size_t kMaxPendingFrames = 512;
constexpr std::int64_t kDefaultDuration = 166667; // a sixtieth of a second in 100-ns units
// Five seconds in the unit of now(). The rejection log prints the same span as retry_ms=5000, so
// the two have to change together.
constexpr std::uint64_t kRejectionRetryNs = 5'000'000'000ull;
// A stop request does not notify the queue's condition variable, and neither does a new reconnect
// generation, so this wait is also the longest an idle loop takes to notice them.
constexpr auto kQueueWait = std::chrono::milliseconds(10);

// What a decoded frame needs to know about its own input sample; by the time the frame comes out,
// another item may be the current one.
struct PendingFrameInfo {
    std::int64_t timestamp = 0;
    std::uint64_t arrivalTime = 0;
    std::optional<std::uint32_t> orientation;
    bool nativeOrientation = false;
};

// modeName turns these numbers back into words, so both mappings must agree. 0 is also reported
// while there is no decoder after a reset.
std::uint32_t modeOf(media::DecoderAcceleration acceleration)
{
    switch (acceleration) {
    case media::DecoderAcceleration::Software: return 2;
    case media::DecoderAcceleration::Hardware: return 1;
    default: return 0;
    }
}

std::string_view modeName(std::uint32_t mode)
{
    return mode == 1 ? "hardware" : mode == 2 ? "software" : "unknown";
}

std::string_view policyName(std::uint8_t policy)
{
    return media::decoderPolicyName(static_cast<media::DecoderPolicy>(policy));
}

class VideoWorkerLoop {
public:
    VideoWorkerLoop(std::stop_token stop, VideoWorkerSession& session, VideoWorkerShared shared,
                    VideoWorkerOptions options)
        : stop_(std::move(stop)), session_(session), shared_(shared), options_(std::move(options)),
          clock_(options_.clock ? *options_.clock : platform::systemClock()),
          switch_(session.decoderSwitch())
    {
        // Filling in the default here lets ensureDecoder and tryTrialSwitch call the factory
        // without testing it.
        if (!options_.decoderFactory)
            options_.decoderFactory = [](media::DecoderPolicy policy) {
                return std::make_unique<media::VideoDecoder>(policy);
            };
    }

    void run();

private:
    // Monotonic nanoseconds, so intervals and the retry deadline are not disturbed when the wall
    // clock is set.
    std::uint64_t now() const
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.monotonicNow().time_since_epoch()).count());
    }
    // Names the configuration that a reported decoder mode belongs to.
    DecoderPolicyRequest configuredPair() const { return {configuredPolicy_, configuredGeneration_}; }

    void resetDecoder();
    std::optional<VideoQueueItem> takeItem();
    void handleItem(VideoQueueItem& item);
    bool ensureDecoder();
    void decodeSubSample(const VideoQueueItem& item, std::size_t index, std::span<const std::uint8_t> subSample);
    std::vector<media::DecodedFrame> decodeWithSwitch(std::span<const std::uint8_t> subSample, std::int64_t timestamp,
                                                      std::int64_t duration);
    std::vector<media::DecodedFrame> tryTrialSwitch(DecoderPolicyRequest wanted, std::span<const std::uint8_t> subSample,
                                                    std::int64_t timestamp, std::int64_t duration);
    std::shared_ptr<const media::DecodedFrame> publish(media::DecodedFrame frame, const VideoQueueItem& item);
    void trackDecoderMode();
    void logStop();

    std::stop_token stop_;
    VideoWorkerSession& session_;
    VideoWorkerShared shared_;
    VideoWorkerOptions options_;
    // Initialised from options_, so it must stay declared after it: members are initialised in
    // declaration order.
    platform::Clock& clock_;
    DecoderSwitchState& switch_;

    std::unique_ptr<media::VideoDecoder> decoder_;
    std::uint8_t configuredPolicy_ = 0;
    std::uint64_t configuredGeneration_ = 0;
    std::uint32_t decoderMode_ = 0;
    // The format the next sub-sample needs; currentFormat_ is the one decoder_ was configured
    // with. ensureDecoder compares the two and brings them together.
    std::optional<media::FormatDescription> pendingFormat_;
    std::optional<media::FormatDescription> currentFormat_;
    std::deque<PendingFrameInfo> pendingFrames_;
    // The newest request already noticed, which is not necessarily applied. A change here clears
    // the back-off and the waiting counter.
    std::uint64_t lastSeenRequestedGeneration_ = 0;
    std::uint64_t retryNotBefore_ = 0;
    std::uint64_t observedWhileWaiting_ = 0;
    std::uint64_t inputCount_ = 0;
    std::uint64_t outputCount_ = 0;
    std::uint64_t startTime_ = 0;
    bool reorderWarned_ = false;
    std::optional<std::uint32_t> lastLoggedOrientation_;
    std::uint32_t fastReconnectSeen_ = 0;
    ProtectedVideoDetector protectedVideo_;
};

// Begins with the policy that was last applied, not the one last requested; decodeWithSwitch finds
// any difference at the first sub-sample.
void VideoWorkerLoop::run()
{
    const DecoderSwitchStatus initial = switch_.status();
    configuredPolicy_ = initial.appliedPolicy;
    configuredGeneration_ = lastSeenRequestedGeneration_ = initial.appliedGeneration;
    decoderMode_ = initial.decoderMode;
    startTime_ = now();

    while (!stop_.stop_requested()) {
        // Checked before taking an item, so that samples queued after a reconnect meet a fresh
        // decoder. Since the seen value starts at 0, a counter that already stands at 2 causes one
        // reset on the first pass.
        const std::uint32_t generation = shared_.fastReconnectGeneration.load();
        if (generation != fastReconnectSeen_) {
            fastReconnectSeen_ = generation;
            resetDecoder();
            diagnostics::log("video_worker decoder_reset reason=quicktime_fast_reconnect");
        }
        std::optional<VideoQueueItem> item = takeItem();
        if (item)
            handleItem(*item);
    }
    logStop();
}

// Forgets the formats along with the decoder, so handleItem discards samples until an item brings
// a format again. The configured policy and generation survive and are used for the next decoder.
void VideoWorkerLoop::resetDecoder()
{
    decoder_.reset();
    pendingFormat_.reset();
    currentFormat_.reset();
    pendingFrames_.clear();
    switch_.setDecoderMode(configuredPair(), 0);
}

std::optional<VideoQueueItem> VideoWorkerLoop::takeItem()
{
    VideoSampleQueue& queue = shared_.queue;
    std::optional<VideoQueueItem> item;
    {
        std::unique_lock lock(queue.mutex);
        queue.wake.wait_for(lock, kQueueWait, [&] { return stop_.stop_requested() || !queue.items.empty(); });
        // The wait can also end by timeout with nothing queued; run() then simply goes round
        // again. On a stop request, items still queued are left undecoded.
        if (stop_.stop_requested() || queue.items.empty())
            return std::nullopt;
        item.emplace(std::move(queue.items.front()));
        queue.items.pop_front();
        // The size is read from the moved-out item because the queue entry is gone. The minimum
        // keeps the total from dropping below zero: 100 counted bytes less a 150-byte sample
        // leaves 0.
        queue.queuedBytes -= std::min<std::uint64_t>(queue.queuedBytes, item->sample.sampleData.size());
    }
    // Sent after the lock is released, so a thread woken by the smaller queue does not block on
    // the mutex straight away.
    queue.wake.notify_all();
    return item;
}

void VideoWorkerLoop::handleItem(VideoQueueItem& item)
{
    // Must come before the item's format is taken: resetDecoder clears pendingFormat_, and the
    // format carried by this same item has to survive the reset.
    if (item.decoderReset) {
        resetDecoder();
        decoderMode_ = 0;
        diagnostics::log("video_worker decoder_reset reason=queue_overflow_keyframe");
    }
    if (item.nativeOrientation && !item.orientation) {
        shared_.orientationMissing.store(true);
        return;
    }
    if (item.format)
        pendingFormat_ = item.format;
    // Samples before the first video format are never decoded.
    if (!pendingFormat_ || !pendingFormat_->isVideo())
        return;
    ensureDecoder();

    const media::SampleBuffer& sample = item.sample;
    const std::vector<std::uint8_t>& payload = sample.sampleData;
    // The sizes are trusted only when there is one for each sub-sample. Sizes 100, 50 and 70 with
    // a count of 3 give spans starting at 0, 100 and 150; a count of 3 with two sizes sends the
    // payload to the decoder as one span.
    const bool split = sample.sampleCount >= 2 && sample.sampleSizes.size() == sample.sampleCount;
    const std::size_t count = split ? sample.sampleSizes.size() : 1;
    std::uint64_t offset = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint64_t size = split ? sample.sampleSizes[index] : payload.size();
        // Only the rest of the sample is dropped, as earlier sub-samples have already been
        // decoded. With a payload of 200 bytes and sizes 100, 50 and 70, the third would end at
        // 220 and stops the loop.
        if (offset > payload.size() || offset + size > payload.size()) {
            diagnostics::log("video queue sample sizes exceed payload; dropping sample");
            return;
        }
        decodeSubSample(item, index, std::span(payload).subspan(offset, size));
        offset += size;
    }
}

// Needs pendingFormat_ to be set, which handleItem checks first. Keeps the running decoder when
// the formats are equal for decoding, so a repeated format description does not cost the decoder
// its reference pictures.
bool VideoWorkerLoop::ensureDecoder()
{
    if (decoder_ && currentFormat_ && sameDecoderFormat(*currentFormat_, *pendingFormat_))
        return false;
    // currentFormat_ is empty for the first decoder and after a reset, so the published picture is
    // cleared only on a real format change. After a reset, the last picture stays up until a new
    // one replaces it.
    if (currentFormat_) {
        session_.updateVideoStatus([&](PublishedVideoStatus& status) {
            status.latestFrame.reset();
            diagnostics::log(fmt::format("video_worker preview_frames_cleared format_change={}x{}_to_{}x{}",
                                         currentFormat_->width, currentFormat_->height, pendingFormat_->width,
                                         pendingFormat_->height));
        });
    }
    // Uses the configured policy even if another one is requested; the change still has to go
    // through a trial. A throw from here is not caught in the loop and ends the worker.
    decoder_ = options_.decoderFactory(static_cast<media::DecoderPolicy>(configuredPolicy_));
    decoder_->configure(*pendingFormat_, 60, 1);
    decoderMode_ = modeOf(decoder_->actualAcceleration());
    switch_.setDecoderMode(configuredPair(), decoderMode_);
    currentFormat_ = pendingFormat_;
    // These entries wait for frames of the decoder just replaced, which can no longer come out.
    pendingFrames_.clear();
    return true;
}

// Decodes one sub-sample and publishes what comes out, which may be no frame, one or several, and
// not necessarily the picture just put in.
void VideoWorkerLoop::decodeSubSample(const VideoQueueItem& item, std::size_t index,
                                      std::span<const std::uint8_t> subSample)
{
    const std::uint64_t decodeStart = now();
    std::int64_t timestamp = 0;
    std::int64_t duration = kDefaultDuration;
    const std::vector<media::SampleTiming>& timings = item.sample.timings;
    // A sub-sample without a timing entry goes in with timestamp 0 and the default duration; a
    // zero or negative duration also falls back to the default.
    if (index < timings.size()) {
        const media::SampleTiming& timing = timings[index];
        if (const auto presentation = timing.presentationTimeStamp.toHundredNanoseconds())
            timestamp = *presentation;
        if (const auto length = timing.duration.toHundredNanoseconds(); length && *length > 0)
            duration = *length;
        // Compared in seconds because the stamps may use different timescales: 3000/90000 and 1/30
        // are the same instant. Logged once per worker.
        if (!reorderWarned_ && timing.decodeTimeStamp.isNumeric() && timing.presentationTimeStamp.isNumeric()
            && std::fabs(timing.decodeTimeStamp.seconds() - timing.presentationTimeStamp.seconds()) > 1e-6) {
            reorderWarned_ = true;
            diagnostics::log(fmt::format("video_timing warning=reordered_pts dts={}/{} pts={}/{}",
                                         timing.decodeTimeStamp.value, timing.decodeTimeStamp.timescale,
                                         timing.presentationTimeStamp.value, timing.presentationTimeStamp.timescale));
        }
    }

    std::vector<media::DecodedFrame> frames = decodeWithSwitch(subSample, timestamp, duration);
    trackDecoderMode();

    // Must follow decodeWithSwitch and precede publish. Adopting a trial decoder clears
    // pendingFrames_, which would lose this entry if it were added earlier, and publish needs it
    // for a frame that comes out in the same call.
    pendingFrames_.push_back({timestamp, item.arrivalTime, item.orientation, item.nativeOrientation});
    ++inputCount_;
    while (pendingFrames_.size() > kMaxPendingFrames)
        pendingFrames_.pop_front();

    const double decodeMs = static_cast<double>(now() - decodeStart) / 1e6;
    // Logs each 120th input, and a slow one only at certain counts: 25 ms is logged at input 31
    // but not at 32, so a slow decoder cannot flood the log.
    const bool verbose = inputCount_ % 120 == 0 || (decodeMs >= 20.0 && inputCount_ % 30 == 1);
    if (verbose)
        diagnostics::log(fmt::format("video_decode n={} sample_index={} codec={} decoder={} input_bytes={} "
                                     "decode_ms={:.3f} output={} timestamp={}",
                                     inputCount_, index, media::codecName(pendingFormat_->codec()),
                                     decoder_->selectedName(), subSample.size(), decodeMs,
                                     frames.empty() ? "no" : "yes", timestamp));

    // publish returns null for a frame it drops, so this holds the last one that really went out.
    std::shared_ptr<const media::DecodedFrame> lastPublished;
    for (media::DecodedFrame& frame : frames)
        if (auto published = publish(std::move(frame), item))
            lastPublished = std::move(published);
    // Updated even when no frame came out. The time spans the whole of decodeWithSwitch, including
    // any trial decoder.
    session_.updateVideoStatus([&](PublishedVideoStatus& status) { status.latencyMs = decodeMs; });
    if (!lastPublished)
        return;
    if (verbose)
        diagnostics::log(fmt::format("video_output n={} width={} height={} stride={} nv12_bytes={} timestamp={}",
                                     inputCount_, lastPublished->width, lastPublished->height, lastPublished->stride,
                                     nv12Bytes(*lastPublished), lastPublished->timestamp));
    // Sees only the last picture published in this call, already turned, not the ones before it.
    protectedVideo_.observe(*lastPublished, now());
    session_.setProtectedContent(protectedVideo_.isProtected());
}

// Decodes the sub-sample on every path, so a pending policy change does not leave a gap in the
// stream. The checks run from no change, through a change of generation only, to waiting for a
// keyframe, waiting out a rejection and finally a trial.
std::vector<media::DecodedFrame> VideoWorkerLoop::decodeWithSwitch(std::span<const std::uint8_t> subSample,
                                                                   std::int64_t timestamp, std::int64_t duration)
{
    const DecoderPolicyRequest wanted = switch_.requested();
    if (wanted.generation == configuredGeneration_)
        return decoder_->decode(subSample, timestamp, duration);
    // A new request does not inherit the back-off earned by the one before it.
    if (wanted.generation != lastSeenRequestedGeneration_) {
        lastSeenRequestedGeneration_ = wanted.generation;
        retryNotBefore_ = 0;
        observedWhileWaiting_ = 0;
    }
    // Only the generation differs, as when a switch away and back is requested before a keyframe
    // arrives. The running decoder already fits, so there is nothing to try out.
    if (wanted.policy == configuredPolicy_) {
        if (switch_.commitCoalesced(wanted, configuredGeneration_, wanted.generation, decoderMode_)) {
            retryNotBefore_ = 0;
            observedWhileWaiting_ = 0;
            diagnostics::log(fmt::format("video_worker decoder_switch coalesced generation={} policy={}",
                                         configuredGeneration_, policyName(configuredPolicy_)));
        }
        return decoder_->decode(subSample, timestamp, duration);
    }
    // A fresh decoder holds no reference pictures, so it can only start at a keyframe. Until then
    // the old one carries on, and the log shows waits 1, 2, 3, 60, 120 and so on.
    if (!media::sampleContainsKeyframe(*pendingFormat_, subSample)) {
        ++observedWhileWaiting_;
        if (observedWhileWaiting_ <= 3 || observedWhileWaiting_ % 60 == 0)
            diagnostics::log(fmt::format("video_worker decoder_switch waiting_for_keyframe generation={} "
                                         "observed_samples={}",
                                         wanted.generation, observedWhileWaiting_));
        return decoder_->decode(subSample, timestamp, duration);
    }
    // Without this, a policy that keeps failing would build and discard a decoder at each
    // keyframe.
    if (now() < retryNotBefore_)
        return decoder_->decode(subSample, timestamp, duration);
    return tryTrialSwitch(wanted, subSample, timestamp, duration);
}

// Needs a sub-sample with a keyframe and a working decoder_. Returns the trial's frames if the new
// decoder is adopted, otherwise those of the old decoder for the same input.
std::vector<media::DecodedFrame> VideoWorkerLoop::tryTrialSwitch(DecoderPolicyRequest wanted,
                                                                 std::span<const std::uint8_t> subSample,
                                                                 std::int64_t timestamp, std::int64_t duration)
{
    std::vector<media::DecodedFrame> frames;
    bool adopted = false;
    std::size_t trialFrames = 0;
    try {
        // Built beside the running decoder, so a throw from the factory or configure leaves
        // decoder_ as it was. The fallbacks below decode with decoder_, so adoptTrialDecoder must
        // also leave it usable when it throws or returns false.
        std::unique_ptr<media::VideoDecoder> candidate =
            options_.decoderFactory(static_cast<media::DecoderPolicy>(wanted.policy));
        candidate->configure(*pendingFormat_, 60, 1);
        adopted = switch_.adoptTrialDecoder(wanted, candidate, subSample, timestamp, duration,
                                            {decoder_, frames, configuredPolicy_, wanted.policy, decoderMode_,
                                             configuredGeneration_, wanted.generation},
                                            0);
        trialFrames = frames.size();
    } catch (const std::exception& error) {
        // Counted from the failure, not from the request, so a slow trial does not use up its own
        // pause.
        retryNotBefore_ = now() + kRejectionRetryNs;
        observedWhileWaiting_ = 0;
        const bool marked = switch_.markRejected(wanted);
        diagnostics::log(fmt::format("video_worker decoder_switch rejected generation={} requested={} retained={} "
                                     "retry_ms=5000 reason={}",
                                     wanted.generation, policyName(wanted.policy), policyName(configuredPolicy_),
                                     error.what()));
        if (!marked)
            diagnostics::log(fmt::format("video_worker decoder_switch rejection_superseded generation={}",
                                         wanted.generation));
        // The retained decoder has not seen this keyframe yet, and the pictures that follow refer
        // to it.
        return decoder_->decode(subSample, timestamp, duration);
    }
    retryNotBefore_ = 0;
    observedWhileWaiting_ = 0;
    if (adopted) {
        lastSeenRequestedGeneration_ = wanted.generation;
        // The old decoder's outstanding frames will not arrive. decodeSubSample adds the entry for
        // the current sub-sample after this returns.
        pendingFrames_.clear();
        diagnostics::log(fmt::format("video_worker decoder_switch applied generation={} policy={} selected={} "
                                     "actual={} trial_output_frames={}",
                                     configuredGeneration_, policyName(configuredPolicy_), decoder_->selectedName(),
                                     modeName(decoderMode_), trialFrames));
        return frames;
    }
    // The trial ended without an error but was not adopted. Noting the latest generation here,
    // with the counters just cleared, means the next sub-sample does not treat it as new again.
    const DecoderPolicyRequest latest = switch_.requested();
    lastSeenRequestedGeneration_ = latest.generation;
    diagnostics::log(fmt::format("video_worker decoder_switch superseded configured_generation={} "
                                 "latest_generation={} latest_policy={}",
                                 wanted.generation, latest.generation, policyName(latest.policy)));
    return decoder_->decode(subSample, timestamp, duration);
}

// Called after each decode because the acceleration in use can change while decoding; only a
// change is reported and logged.
void VideoWorkerLoop::trackDecoderMode()
{
    const std::uint32_t mode = modeOf(decoder_->actualAcceleration());
    if (mode == decoderMode_)
        return;
    decoderMode_ = mode;
    switch_.setDecoderMode(configuredPair(), mode);
    diagnostics::log(fmt::format("video_worker decoder_runtime generation={} mode={}", configuredGeneration_,
                                 modeName(mode)));
}

// Completes the frame, then makes it visible to the session. Returns null, with orientationMissing
// set, when native mode has no orientation for it.
std::shared_ptr<const media::DecodedFrame> VideoWorkerLoop::publish(media::DecodedFrame frame, const VideoQueueItem& item)
{
    if (!media::isHdrTransfer(frame.color.transfer))
        frame.color.range = media::ColorRange::Full;

    // Matched by timestamp, not by position, as frames can come out in another order than they
    // went in. The entry is removed on use, so two inputs with equal timestamps are matched oldest
    // first.
    std::optional<PendingFrameInfo> entry;
    for (auto it = pendingFrames_.begin(); it != pendingFrames_.end(); ++it)
        if (it->timestamp == frame.timestamp) {
            entry = *it;
            pendingFrames_.erase(it);
            break;
        }

    bool turned = false;
    // No input entry carries this timestamp, so the current item lends its arrival time. Its
    // orientation is not borrowed, because it may belong to another picture.
    if (!entry) {
        if (item.nativeOrientation) {
            shared_.orientationMissing.store(true);
            return nullptr;
        }
        frame.arrivalTime = item.arrivalTime;
    } else if (entry->orientation) {
        // A failed turn is not skipped: the exception leaves the loop and ends the worker.
        if (!media::rotateFrame(frame, *entry->orientation))
            throw std::runtime_error("cannot apply QuickTime display orientation");
        turned = true;
        frame.arrivalTime = entry->arrivalTime;
    } else {
        // Both flags count, since the frame may come out while an item of the other mode is being
        // handled.
        if (item.nativeOrientation || entry->nativeOrientation) {
            shared_.orientationMissing.store(true);
            return nullptr;
        }
        frame.arrivalTime = entry->arrivalTime;
    }

    if (turned && lastLoggedOrientation_ != entry->orientation) {
        lastLoggedOrientation_ = entry->orientation;
        diagnostics::log(fmt::format("video_orientation clockwise_turns={} width={} height={} timestamp={}",
                                     *entry->orientation, frame.width, frame.height, frame.timestamp));
    }

    // From here on the frame is const and shared, so a reader can keep it while the next one is
    // published; every change to it has to be made above.
    auto shared = std::make_shared<const media::DecodedFrame>(std::move(frame));
    session_.updateVideoStatus([&](PublishedVideoStatus& status) {
        // Logs the first picture and each change of size. The clearing in ensureDecoder also leads
        // here, even if the new size is the same.
        if (!status.latestFrame || status.latestFrame->width != shared->width
            || status.latestFrame->height != shared->height) {
            const AppleModelInfo* model = findAppleModel(session_.productType());
            const std::uint32_t panelWidth = model ? model->nativeWidth : 0;
            const std::uint32_t panelHeight = model ? model->nativeHeight : 0;
            // Accepts the panel either way round: a 1000x2000 panel matches a decoded 2000x1000
            // picture. An unknown model counts as 0x0.
            const bool panelPixels = (panelWidth == shared->width && panelHeight == shared->height)
                || (panelWidth == shared->height && panelHeight == shared->width);
            diagnostics::log(fmt::format("usb_resolution device_fp={} panel={}x{} decoded={}x{} panel_pixels={}",
                                         options_.deviceFingerprint, panelWidth, panelHeight, shared->width,
                                         shared->height, panelPixels));
        }
        ++outputCount_;
        status.latestFrame = shared;
        status.width = shared->width;
        status.height = shared->height;
    });
    return shared;
}

// Reached only on a requested stop; an exception in run() bypasses it. 300 published frames in 10
// seconds log as 30.000, and no elapsed time gives 0.
void VideoWorkerLoop::logStop()
{
    const double seconds = static_cast<double>(now() - startTime_) / 1e9;
    const double fps = seconds > 0 ? static_cast<double>(outputCount_) / seconds : 0.0;
    diagnostics::log(fmt::format("video_worker stopped input={} output={} output_fps={:.3f}", inputCount_,
                                 outputCount_, fps));
}

} // namespace

// ensureDecoder keeps its decoder when this is true, so any field that affects decoder setup
// belongs here. Equal dimensions are not enough: new parameter sets alone call for a new decoder.
bool sameDecoderFormat(const media::FormatDescription& left, const media::FormatDescription& right)
{
    return left.width == right.width && left.height == right.height && left.codec() == right.codec()
        && left.nalLengthSize == right.nalLengthSize && left.chromaFormat == right.chromaFormat
        && left.lumaBitDepth == right.lumaBitDepth && left.chromaBitDepth == right.chromaBitDepth
        && left.decoderConfigurationRecord == right.decoderConfigurationRecord
        && left.videoParameterSets == right.videoParameterSets
        && left.sequenceParameterSets == right.sequenceParameterSets
        && left.pictureParameterSets == right.pictureParameterSets && left.color == right.color;
}

void runVideoWorker(std::stop_token stop, VideoWorkerSession& session, VideoWorkerShared shared,
                    VideoWorkerOptions options)
{
    // The constructor is inside the try as well, because an exception that escapes a thread's body
    // terminates the process.
    try {
        VideoWorkerLoop loop(std::move(stop), session, shared, std::move(options));
        loop.run();
    } catch (...) {
        recordVideoWorkerFailure(shared.failure, std::current_exception(), shared.queue);
    }
}

} // namespace capture
