/*
 * Tests the rules by which the streaming loop admits video samples, the mapping of orientation
 * attachments, and the record that carries a worker's exception back to that loop. Admission works
 * on a small state and on queue totals passed as numbers, so these tests need no queued samples.
 * An overflow puts the state into a wait that ends with a keyframe that fits.
 */
#include "capture/VideoQueue.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using capture::VideoQueueDecisionKind;
using Kind = VideoQueueDecisionKind;
constexpr std::uint64_t MiB = 1024 * 1024;

// One call of admitVideoSample(): the wait before it, what the queue holds, the incoming sample,
// and the expected result. The dropped counts cover the queue's contents and, unless it is
// admitted, the incoming sample.
struct AdmissionCase {
    const char* name;
    bool waiting;
    std::uint64_t items;
    std::uint64_t bytes;
    std::uint64_t incoming;
    bool keyframe;
    Kind decision;
    std::uint64_t droppedSamples;
    std::uint64_t droppedBytes;
    bool waitingAfter;
};

TEST(VideoQueueAdmission, DecidesByItemsBytesKeyframesAndTheWait)
{
    // Twelve items and 64 MiB are the limits, both inclusive: 60 + 4 MiB is admitted, 60 + 5 MiB
    // is not. A thirteenth plain sample loses all 13 with 1200 + 100 bytes, while a thirteenth
    // keyframe replaces the 12 queued ones and is kept. A keyframe above 64 MiB fits not even an
    // empty queue, so it cannot end the wait.
    const AdmissionCase cases[] = {
        {"room", false, 11, 10, 5, false, Kind::Enqueue, 0, 0, false},
        {"thirteenth keyframe", false, 12, 1200, 100, true, Kind::KeyframeRecovery, 12, 1200, false},
        {"thirteenth plain", false, 12, 1200, 100, false, Kind::OverflowDrop, 13, 1300, true},
        {"bytes over the limit", false, 2, 60 * MiB, 5 * MiB, false, Kind::OverflowDrop, 3, 65 * MiB, true},
        {"exactly at the limit", false, 1, 60 * MiB, 4 * MiB, false, Kind::Enqueue, 0, 0, false},
        {"oversized keyframe", false, 1, 10, 64 * MiB + 1, true, Kind::OverflowDrop, 2, 64 * MiB + 11, true},
        {"waiting plain", true, 0, 0, 50, false, Kind::DropUntilKeyframe, 1, 50, true},
        {"waiting keyframe", true, 0, 0, 50, true, Kind::KeyframeRecovery, 0, 0, false},
        {"waiting oversized keyframe", true, 0, 0, 64 * MiB + 1, true, Kind::DropUntilKeyframe, 1, 64 * MiB + 1, true},
    };
    for (const AdmissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        capture::VideoQueueAdmission state;
        state.waitingForKeyframe = c.waiting;
        const capture::VideoQueueDecision decision = capture::admitVideoSample(state, c.items, c.bytes, c.incoming, c.keyframe);
        EXPECT_EQ(decision.decision, c.decision);
        EXPECT_EQ(decision.droppedSamples, c.droppedSamples);
        EXPECT_EQ(decision.droppedBytes, c.droppedBytes);
        // Set just by the call that begins an overflow, not by the drops that follow while
        // waiting.
        EXPECT_EQ(decision.overflowStarted, c.decision == Kind::OverflowDrop);
        EXPECT_EQ(state.waitingForKeyframe, c.waitingAfter);
        // The state starts at zero, so after one call its running total equals the decision's
        // count.
        EXPECT_EQ(state.droppedSamples, c.droppedSamples);
    }
}

TEST(VideoQueueAdmission, AfterAnOverflowOnlyAKeyframeIsQueuedAgain)
{
    capture::VideoQueueAdmission state;
    EXPECT_EQ(capture::admitVideoSample(state, 12, 1200, 100, false).decision, Kind::OverflowDrop);
    // The queue counts are zero because an overflow drops everything queued. Room alone does not
    // end the wait; these samples depend on pictures that are gone.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(capture::admitVideoSample(state, 0, 0, 100, false).decision, Kind::DropUntilKeyframe);
    const capture::VideoQueueDecision recovery = capture::admitVideoSample(state, 0, 0, 100, true);
    EXPECT_EQ(recovery.decision, Kind::KeyframeRecovery);
    // 12 queued and 1 incoming at the overflow, then 5 while waiting, make 18. The keyframe itself
    // is admitted and adds nothing.
    EXPECT_EQ(recovery.droppedSamples, 18u);
    EXPECT_EQ(capture::admitVideoSample(state, 1, 100, 100, false).decision, Kind::Enqueue);
}

TEST(VideoQueueAdmission, CountsSaturate)
{
    capture::VideoQueueAdmission state;
    state.waitingForKeyframe = true;
    // Adding 100 would wrap around to 98; the count has to stop at the maximum.
    state.droppedBytes = UINT64_MAX - 1;
    EXPECT_EQ(capture::admitVideoSample(state, 0, 0, 100, false).droppedBytes, UINT64_MAX);
}

TEST(QuarterTurnsFromAttachment, MapsTheFourOrientationsAndNothingElse)
{
    // 0 is a real answer, no turn, and differs from the empty result for unknown or absent values.
    EXPECT_EQ(capture::quarterTurnsFromAttachment(0u), 0u);
    EXPECT_EQ(capture::quarterTurnsFromAttachment(3u), 2u);
    EXPECT_EQ(capture::quarterTurnsFromAttachment(4u), 1u);
    EXPECT_EQ(capture::quarterTurnsFromAttachment(7u), 3u);
    for (std::uint32_t other : {1u, 2u, 5u, 6u, 8u, 0xffffffffu})
        EXPECT_FALSE(capture::quarterTurnsFromAttachment(other).has_value()) << other;
    EXPECT_FALSE(capture::quarterTurnsFromAttachment(std::nullopt).has_value());
}

TEST(VideoWorkerFailure, RethrowsTheFirstErrorOnly)
{
    capture::VideoSampleQueue queue;
    capture::VideoWorkerFailure failure;
    // Without a recorded failure this does nothing, so the loop can call it at any time.
    EXPECT_NO_THROW(capture::rethrowVideoWorkerFailure(failure));
    capture::recordVideoWorkerFailure(failure, std::make_exception_ptr(std::runtime_error("first")), queue);
    // Later errors are often consequences of the first, so the first must not be overwritten.
    capture::recordVideoWorkerFailure(failure, std::make_exception_ptr(std::runtime_error("second")), queue);
    try {
        capture::rethrowVideoWorkerFailure(failure);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
}

TEST(VideoWorkerFailure, NonStandardAndMissingErrorsGetTheirTexts)
{
    capture::VideoSampleQueue queue;
    capture::VideoWorkerFailure nonStandard;
    // Holds an int, which no handler for std::exception would catch, so it has to come out as a
    // runtime_error with a fixed text.
    capture::recordVideoWorkerFailure(nonStandard, std::make_exception_ptr(42), queue);
    EXPECT_THROW(
        try { capture::rethrowVideoWorkerFailure(nonStandard); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "video decoder worker failed with a non-standard exception");
            // Passes the error on to EXPECT_THROW, which would otherwise see a statement that
            // threw nothing.
            throw;
        },
        std::runtime_error);
    capture::VideoWorkerFailure empty;
    // Marked as failed with no exception stored. Rethrowing a null exception_ptr is undefined, so
    // this case needs its own error.
    empty.failed = true;
    EXPECT_THROW(
        try { capture::rethrowVideoWorkerFailure(empty); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "video decoder worker failed");
            throw;
        },
        std::runtime_error);
}

} // namespace
