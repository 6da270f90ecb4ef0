#pragma once
// What the streaming loop hands the video worker: a bounded queue of parsed video samples. The
// bound (12 items, 64 MiB) keeps a slow decoder from ever blocking the USB reader; overload is
// answered by dropping until the next keyframe, which then restarts the decoder.
#include "media/FormatDescription.h"
#include "media/SampleBuffer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace capture {

constexpr std::uint64_t kVideoQueueMaxItems = 12;
constexpr std::uint64_t kVideoQueueMaxBytes = 64ull * 1024 * 1024;

struct VideoQueueItem {
    media::SampleBuffer sample;
    // The sample's own format, else the last video format seen in this run.
    std::optional<media::FormatDescription> format;
    std::uint64_t arrivalTime = 0; // steady-clock nanoseconds
    bool decoderReset = false;
    // Arrived in native AirPlay mode: the observer's orientation turns the picture.
    bool nativeOrientation = false;
    std::optional<std::uint32_t> orientation; // clockwise quarter turns 0..3
};

struct VideoQueueAdmission {
    bool waitingForKeyframe = false;
    std::uint64_t droppedSamples = 0;
    std::uint64_t droppedBytes = 0;
};

enum class VideoQueueDecisionKind : std::uint32_t {
    Enqueue = 0,
    DropUntilKeyframe = 1,
    OverflowDrop = 2,
    KeyframeRecovery = 3,
};

struct VideoQueueDecision {
    VideoQueueDecisionKind decision = VideoQueueDecisionKind::Enqueue;
    std::uint64_t droppedSamples = 0; // totals after this decision
    std::uint64_t droppedBytes = 0;
    bool overflowStarted = false;
};

// Called under the queue mutex for each video sample. OverflowDrop and KeyframeRecovery mean
// "flush the queue"; Enqueue and KeyframeRecovery mean "append" (KeyframeRecovery with
// decoderReset).
VideoQueueDecision admitVideoSample(VideoQueueAdmission& state, std::uint64_t queuedItems, std::uint64_t queuedBytes,
                                    std::uint64_t incomingBytes, bool keyframe);

// The phone's orientation attachment as clockwise quarter turns; none for values without one.
std::optional<std::uint32_t> quarterTurnsFromAttachment(std::optional<std::uint32_t> attachment);

// The queue one run shares between the streaming loop and its worker.
struct VideoSampleQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<VideoQueueItem> items;
    std::uint64_t queuedBytes = 0;
    VideoQueueAdmission admission;

    // Under the mutex: forgets every item and the admission state (fast reconnect, native
    // fallback). Returns the items so they are destroyed after the unlock.
    std::deque<VideoQueueItem> clearLocked();
};

// How a failed worker tells the streaming loop: the first exception, kept once.
struct VideoWorkerFailure {
    std::mutex mutex;
    std::exception_ptr error;
    bool failed = false;

    bool hasFailed();
};

// Stores the worker's exception when none is stored yet and wakes the queue's waiters.
void recordVideoWorkerFailure(VideoWorkerFailure& failure, std::exception_ptr error, VideoSampleQueue& queue);
// On the streaming loop's thread: throws the worker's failure again, if any.
void rethrowVideoWorkerFailure(VideoWorkerFailure& failure);

} // namespace capture
