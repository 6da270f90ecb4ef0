/*
 * Decides for each video sample whether it is queued, dropped or used to restart decoding, and
 * carries a worker's failure back to the streaming loop. Admission only updates its own state and
 * totals; flushing and appending are left to the caller, who must follow the returned decision for
 * the byte and item counts to stay true.
 */
#include "capture/VideoQueue.h"

#include <limits>
#include <stdexcept>

namespace capture {
namespace {

void addSaturating(std::uint64_t& total, std::uint64_t amount)
{
    total = amount > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                       : total + amount;
}

VideoQueueDecision decide(const VideoQueueAdmission& state, VideoQueueDecisionKind kind)
{
    return {kind, state.droppedSamples, state.droppedBytes, kind == VideoQueueDecisionKind::OverflowDrop};
}

} // namespace

VideoQueueDecision admitVideoSample(VideoQueueAdmission& state, std::uint64_t queuedItems, std::uint64_t queuedBytes,
                                    std::uint64_t incomingBytes, bool keyframe)
{
    const bool fits = incomingBytes <= kVideoQueueMaxBytes;
    // Testing fits first keeps the unsigned subtraction from wrapping. With 60 MiB queued, a 5 MiB
    // sample fails because 60 exceeds 64 - 5 = 59.
    if (!state.waitingForKeyframe && queuedItems < kVideoQueueMaxItems && fits
        && queuedBytes <= kVideoQueueMaxBytes - incomingBytes)
        return decide(state, VideoQueueDecisionKind::Enqueue);

    // A sample above the byte limit can never be queued, keyframe or not.
    const bool usableKeyframe = keyframe && fits;
    if (state.waitingForKeyframe) {
        if (usableKeyframe) {
            // Nothing is added to the totals: the samples flushed at the overflow were counted
            // then.
            state.waitingForKeyframe = false;
            return decide(state, VideoQueueDecisionKind::KeyframeRecovery);
        }
        addSaturating(state.droppedSamples, 1);
        addSaturating(state.droppedBytes, incomingBytes);
        return decide(state, VideoQueueDecisionKind::DropUntilKeyframe);
    }

    // The whole queue counts as lost. With 12 items queued, a usable keyframe adds 12 and takes
    // their place, without any waiting; another sample adds 13 and starts the wait for a keyframe.
    addSaturating(state.droppedSamples, queuedItems);
    addSaturating(state.droppedBytes, queuedBytes);
    if (usableKeyframe)
        return decide(state, VideoQueueDecisionKind::KeyframeRecovery);
    addSaturating(state.droppedSamples, 1);
    addSaturating(state.droppedBytes, incomingBytes);
    state.waitingForKeyframe = true;
    return decide(state, VideoQueueDecisionKind::OverflowDrop);
}

std::optional<std::uint32_t> quarterTurnsFromAttachment(std::optional<std::uint32_t> attachment)
{
    if (!attachment)
        return std::nullopt;
    switch (*attachment) {
    case 0: return 0u;
    case 3: return 2u;
    case 4: return 1u;
    case 7: return 3u;
    default: return std::nullopt;
    }
}

std::deque<VideoQueueItem> VideoSampleQueue::clearLocked()
{
    std::deque<VideoQueueItem> flushed;
    flushed.swap(items);
    queuedBytes = 0;
    // The drop totals restart from zero as well.
    admission = {};
    return flushed;
}

bool VideoWorkerFailure::hasFailed()
{
    std::lock_guard lock(mutex);
    return failed;
}

void recordVideoWorkerFailure(VideoWorkerFailure& failure, std::exception_ptr error, VideoSampleQueue& queue)
{
    {
        std::lock_guard lock(failure.mutex);
        // Later exceptions do not replace the first, which is closest to the cause.
        if (!failure.error)
            failure.error = std::move(error);
        failure.failed = true;
    }
    queue.wake.notify_all();
}

void rethrowVideoWorkerFailure(VideoWorkerFailure& failure)
{
    std::exception_ptr error;
    {
        std::lock_guard lock(failure.mutex);
        if (!failure.failed)
            return;
        // Copied so that the throw happens outside the lock. The failure is not cleared, so each
        // later call throws again.
        error = failure.error;
    }
    if (!error)
        throw std::runtime_error("video decoder worker failed");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        // Callers therefore only ever have to catch std::exception.
        throw std::runtime_error("video decoder worker failed with a non-standard exception");
    }
}

} // namespace capture
