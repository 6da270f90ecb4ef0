/*
 * Runs the real video worker on its own thread with samples from the simulated phone and compares
 * what it publishes with the output of a decoder used directly. A test pushes samples into the
 * shared queue; the worker takes them, decodes and turns the pictures, and publishes through the
 * fake session, where the test reads the newest frame. Decoder switches are requested on the
 * session before the worker starts, and errors come back through the shared failure record. Tests
 * read the result after the worker has been joined.
 */
#include "PhoneSamples.h"
#include "capture/VideoWorker.h"
#include "media/FrameGeometry.h"
#include "media/FrameRotation.h"
#include "media/VideoDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr const char* kFixture = "h264_high_1170x2532";

// Keeps what the worker publishes. The worker writes from its thread while the test may read, so
// the frame and its figures are guarded by the mutex and the protected flag is atomic.
class FakeSession final : public capture::VideoWorkerSession {
public:
    explicit FakeSession(std::uint8_t policy = 0) : switch_(policy) {}
    capture::DecoderSwitchState& decoderSwitch() override { return switch_; }
    std::u16string_view productType() const override { return u"iPhone15,2"; }
    void updateVideoStatus(const std::function<void(capture::PublishedVideoStatus&)>& change) override
    {
        std::lock_guard lock(mutex_);
        // The status refers to the members, so what `change` writes ends up in them; nothing else
        // assigns latest_.
        capture::PublishedVideoStatus status{latest_, width_, height_, latencyMs_};
        change(status);
        if (latest_)
            ++published_;
    }
    void setProtectedContent(bool detected) override { protected_ = detected; }

    // Returns a shared pointer, so the frame stays alive for the caller even if a newer one
    // replaces it.
    std::shared_ptr<const media::DecodedFrame> latest()
    {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    std::size_t publishedUpdates()
    {
        std::lock_guard lock(mutex_);
        return published_;
    }

private:
    capture::DecoderSwitchState switch_;
    std::mutex mutex_;
    std::shared_ptr<const media::DecodedFrame> latest_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    double latencyMs_ = 0;
    std::size_t published_ = 0;
    std::atomic<bool> protected_{false};
};

// A worker on its own thread with the run's shared pieces.
struct Worker {
    explicit Worker(FakeSession& session, capture::VideoDecoderFactory factory = {})
    {
        capture::VideoWorkerOptions options;
        options.deviceFingerprint = "anon-test";
        options.decoderFactory = std::move(factory);
        // The options are copied because the constructor's local ends before the thread does. The
        // session is held by reference and must outlive this object, so tests declare it first.
        thread = std::jthread([this, &session, options](std::stop_token stop) {
            capture::runVideoWorker(stop, session, {queue, fastReconnectGeneration, orientationMissing, failure},
                                    options);
        });
    }
    ~Worker() { stop(); }
    // The notification wakes a worker that sleeps on an empty queue, so that it can notice the
    // stop request. A second call, from the destructor after finish(), finds the thread already
    // joined and does nothing more.
    void stop()
    {
        thread.request_stop();
        queue.wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
    void push(const media::SampleBuffer& sample, std::optional<std::uint32_t> orientation = {}, bool native = false)
    {
        capture::VideoQueueItem item;
        item.sample = sample;
        // Just the first sample of the stream carries a format. Later items get a copy of the last
        // one seen, so each item can be decoded without looking back.
        item.format = sample.formatDescription ? sample.formatDescription : lastFormat;
        if (sample.formatDescription)
            lastFormat = sample.formatDescription;
        // Counts from 1, so a published arrival time of 0 would mean that the item's value was
        // lost on the way.
        item.arrivalTime = ++arrivals;
        item.orientation = orientation;
        item.nativeOrientation = native;
        // The test waits for room like a loop that never overflows.
        std::unique_lock lock(queue.mutex);
        // The failure check ends the wait when the worker has died and will not make room again;
        // without it the test would hang here.
        queue.wake.wait(lock, [&] { return queue.items.size() < capture::kVideoQueueMaxItems || failure.hasFailed(); });
        // Has to come before the move below, which may leave the item's data empty. It shares the
        // lock with the insertion so that bytes and items agree when the worker looks.
        queue.queuedBytes += item.sample.sampleData.size();
        queue.items.push_back(std::move(item));
        queue.wake.notify_one();
    }
    // True once the worker has taken the last item, which is earlier than the end of its decoding.
    bool drained(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(queue.mutex);
                if (queue.items.empty())
                    return true;
            }
            // Sleeps with the lock released, so the worker can get at the queue.
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    capture::VideoSampleQueue queue;
    std::atomic<std::uint32_t> fastReconnectGeneration{0};
    std::atomic<bool> orientationMissing{false};
    capture::VideoWorkerFailure failure;
    std::optional<media::FormatDescription> lastFormat;
    std::uint64_t arrivals = 0;
    // Declared after the pieces the worker uses, so it is also destroyed, and thereby joined,
    // before them.
    std::jthread thread;
};

// What the decoder alone makes of the same samples: the reference for the published frame.
media::DecodedFrame referenceLastFrame(const std::vector<media::SampleBuffer>& samples)
{
    media::VideoDecoder decoder(media::DecoderPolicy::Auto);
    // The first sample must carry the format, and each sample needs a timing with a presentation
    // time. phoneVideoSamples() supplies such a list when it is used from its start.
    decoder.configure(*samples.front().formatDescription, 60, 1);
    media::DecodedFrame last;
    for (const media::SampleBuffer& sample : samples)
        for (media::DecodedFrame& frame : decoder.decode(sample.sampleData,
                                                         *sample.timings.at(0).presentationTimeStamp.toHundredNanoseconds(),
                                                         166667))
            last = std::move(frame);
    // Frames overwrite each other in output order, so this is the last one the decoder gave out,
    // or an empty frame if it gave none.
    return last;
}

// Waits for the worker to stop after the queue emptied (the last decode finishes before stop).
std::shared_ptr<const media::DecodedFrame> finish(Worker& worker, FakeSession& session)
{
    EXPECT_TRUE(worker.drained(20s));
    // An empty queue does not mean a finished decode. The pause gives the worker time to get on
    // with the last item, and stop() then joins the thread before the result is read.
    std::this_thread::sleep_for(20ms);
    worker.stop();
    return session.latest();
}

TEST(VideoWorker, PublishesTheNewestDecodedFrame)
{
    const auto& samples = tavrin::test::phoneVideoSamples(kFixture, 12);
    FakeSession session;
    Worker worker(session);
    for (const media::SampleBuffer& sample : samples)
        worker.push(sample);
    const auto latest = finish(worker, session);
    ASSERT_TRUE(latest);
    const media::DecodedFrame expected = referenceLastFrame(samples);
    EXPECT_EQ(latest->width, 1170u);
    EXPECT_EQ(latest->height, 2532u);
    EXPECT_EQ(latest->timestamp, expected.timestamp);
    // Byte equality shows that the worker neither alters the picture nor publishes an earlier one.
    EXPECT_EQ(media::contiguousFrameBytes(*latest), media::contiguousFrameBytes(expected));
    EXPECT_EQ(latest->color.range, media::ColorRange::Full);
    EXPECT_GT(latest->arrivalTime, 0u);
    EXPECT_FALSE(worker.failure.hasFailed());
    EXPECT_EQ(session.decoderSwitch().status().decoderMode, 2u);
}

TEST(VideoWorker, TurnsPicturesByTheItemsQuarterTurns)
{
    const auto& samples = tavrin::test::phoneVideoSamples(kFixture, 4);
    FakeSession session;
    Worker worker(session);
    for (const media::SampleBuffer& sample : samples)
        worker.push(sample, 1u);
    const auto latest = finish(worker, session);
    ASSERT_TRUE(latest);
    media::DecodedFrame expected = referenceLastFrame(samples);
    // The reference is decoded upright and turned afterwards; width and height swap, from 1170 x
    // 2532 to 2532 x 1170.
    ASSERT_TRUE(media::rotateFrame(expected, 1));
    EXPECT_EQ(latest->width, 2532u);
    EXPECT_EQ(latest->height, 1170u);
    EXPECT_EQ(media::contiguousFrameBytes(*latest), media::contiguousFrameBytes(expected));
}

TEST(VideoWorker, NativePicturesWithoutOrientationAreNotPublished)
{
    const auto& samples = tavrin::test::phoneVideoSamples(kFixture, 2);
    FakeSession session;
    Worker worker(session);
    // The item is marked native but has no orientation, so the right turn is unknown. The worker
    // must hold the picture back and raise the flag, not show it at a wrong angle.
    worker.push(samples[0], std::nullopt, true);
    const auto latest = finish(worker, session);
    EXPECT_FALSE(latest);
    EXPECT_TRUE(worker.orientationMissing.load());
}

TEST(VideoWorker, ARejectedSwitchKeepsTheRunningDecoder)
{
    const auto& samples = tavrin::test::phoneVideoSamples(kFixture, 6);
    FakeSession session;
    // Requested before the worker exists, so the switch is already pending when the first keyframe
    // arrives.
    session.decoderSwitch().request(2);
    // Refuses just the policy that was asked for. The decoder for the starting policy can still be
    // made, so pictures must go on coming.
    Worker worker(session, [](media::DecoderPolicy policy) {
        if (policy == media::DecoderPolicy::SoftwareCompatible)
            throw std::runtime_error("no software decoder here");
        return std::make_unique<media::VideoDecoder>(policy);
    });
    for (const media::SampleBuffer& sample : samples)
        worker.push(sample);
    const auto latest = finish(worker, session);
    ASSERT_TRUE(latest);
    const capture::DecoderSwitchStatus status = session.decoderSwitch().status();
    EXPECT_EQ(status.status, 2u);
    // The starting policy stays in force, while the generation below still shows that a request
    // was made.
    EXPECT_EQ(status.appliedPolicy, 0);
    EXPECT_EQ(status.requestedGeneration, 2u);
}

TEST(VideoWorker, AppliesASwitchAtTheFirstKeyframe)
{
    const auto& samples = tavrin::test::phoneVideoSamples(kFixture, 6);
    FakeSession session;
    session.decoderSwitch().request(2);
    Worker worker(session);
    for (const media::SampleBuffer& sample : samples)
        worker.push(sample);
    const auto latest = finish(worker, session);
    ASSERT_TRUE(latest);
    // The switch must cost no picture: after it the last frame is still equal to that of a decoder
    // that never switched.
    EXPECT_EQ(media::contiguousFrameBytes(*latest), media::contiguousFrameBytes(referenceLastFrame(samples)));
    const capture::DecoderSwitchStatus status = session.decoderSwitch().status();
    EXPECT_EQ(status.status, 0u);
    EXPECT_EQ(status.appliedPolicy, 2);
    // The first request has generation 2. Here the applied generation reaches it, which tells the
    // session that the switch has taken effect.
    EXPECT_EQ(status.appliedGeneration, 2u);
    EXPECT_EQ(status.decoderMode, 2u);
}

TEST(VideoWorker, ADecoderFailureReachesTheStreamingLoop)
{
    const auto& samples = tavrin::test::phoneVideoSamples(kFixture, 2);
    FakeSession session;
    // Throws for every policy, so not even the first decoder can be made. The return type is
    // spelled out because a body that just throws would be deduced as void.
    Worker worker(session, [](media::DecoderPolicy) -> std::unique_ptr<media::VideoDecoder> {
        throw std::runtime_error("decoder creation failed");
    });
    worker.push(samples[0]);
    // The error arises on the worker's thread some time after the push, so the test polls for it,
    // for at most 5 s.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!worker.failure.hasFailed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    try {
        capture::rethrowVideoWorkerFailure(worker.failure);
        // Reached if the rethrow returns normally, which means that no failure was recorded in
        // time.
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "decoder creation failed");
    }
}

TEST(VideoWorker, SamplesBeforeAVideoFormatAreDropped)
{
    const auto& samples = tavrin::test::phoneVideoSamples(kFixture, 3);
    FakeSession session;
    Worker worker(session);
    worker.lastFormat.reset();
    // The first sample, the one with the format, is left out, so these items have none to
    // configure a decoder with.
    worker.push(samples[1]);
    worker.push(samples[2]);
    EXPECT_FALSE(finish(worker, session));
    // Such samples are dropped quietly; they must not end the worker with an error.
    EXPECT_FALSE(worker.failure.hasFailed());
}

} // namespace
