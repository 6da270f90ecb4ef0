/*
 * Drives the preview output controller with a fake monitor list, a fake swap chain and a
 * hand-moved clock, to pin down when it switches between SDR and HDR output. A test places the
 * window on a monitor, probes and resets the controller, then offers frames that differ in
 * transfer function. The swap chain records the steps taken and returns queued failures, from
 * which the tests check fallback, retry delay and rebuild. The last test covers the mapping from
 * result words to failure kinds by itself.
 */
#include "FakeDisplay.h"

#include "media/PreviewOutputController.h"
#include "media/PreviewResultCodes.h"

#include <gtest/gtest.h>

using media::PreviewOutputFailure;
using platform::AdvancedColor;
using namespace media::preview_result;

namespace {

// The clock handed to the controller runs in nanoseconds while retryAtMs is in milliseconds, so
// tests multiply or divide by this factor.
constexpr std::int64_t ms = 1'000'000;

media::DecodedFrame frameWith(media::TransferFunction transfer)
{
    media::DecodedFrame frame;
    frame.width = 16;
    frame.height = 16;
    frame.timestamp = 1;
    frame.color.transfer = transfer;
    return frame;
}

// The controller is built from the two fakes, so they are declared before it and outlive it. The
// counters follow it and get their initial values after its constructor has returned.
class OutputSwitching : public testing::Test {
protected:
    OutputSwitching()
        : controller(monitors, swapChain, [this] { rebuild(); }, [this] { ++forgotten; }, [this] { ++redraws; })
    {
        monitors.setColor(1, AdvancedColor::Sdr);
        monitors.setColor(2, AdvancedColor::Hdr);
    }

    // The monitor must be placed before the probe, since the probe reads where the window is. The
    // reset then starts the output as SDR.
    void create(std::uint64_t monitor)
    {
        monitors.place(monitor);
        controller.probeAtCreation(window, now);
        controller.resetAfterCreation();
    }

    // Plays the owner's part after device loss: it repeats the creation calls on the same monitor,
    // so the controller begins again from SDR.
    void rebuild()
    {
        ++rebuilds;
        controller.probeAtCreation(window, now);
        controller.resetAfterCreation();
    }

    // True when the output was switched or rebuilt, false when it already suited the frame or no
    // attempt was made.
    bool update(media::TransferFunction transfer) { return controller.updateOutput(window, frameWith(transfer), now); }

    tavrin::test::FakeMonitors monitors;
    tavrin::test::FakeSwapChain swapChain;
    tavrin::test::FakeWindow window;
    media::PreviewOutputController controller;
    std::int64_t now = 5'000 * ms;
    int rebuilds = 0;
    int forgotten = 0;
    int redraws = 0;
};

TEST_F(OutputSwitching, SdrContentNeverAsksForHdr)
{
    create(2);
    EXPECT_FALSE(update(media::TransferFunction::Bt709));
    EXPECT_FALSE(update(media::TransferFunction::Srgb));
    EXPECT_TRUE(swapChain.steps.empty());
    const auto status = controller.outputStatus();
    // In this status 0 is an unknown monitor, 1 SDR and 2 HDR, independent of what the source is.
    EXPECT_EQ(status.monitorAdvancedColor, 2);
    EXPECT_EQ(status.sourceKnown, 1);
    EXPECT_EQ(status.sourceHdr, 0);
    EXPECT_EQ(status.hdrOutputActive, 0);
}

TEST_F(OutputSwitching, HdrContentOnAnSdrMonitorStaysSdr)
{
    create(1);
    EXPECT_FALSE(update(media::TransferFunction::Pq));
    EXPECT_TRUE(swapChain.steps.empty());
    const auto status = controller.outputStatus();
    EXPECT_EQ(status.monitorAdvancedColor, 1);
    EXPECT_EQ(status.sourceHdr, 1);
    EXPECT_EQ(status.hdrEndToEnd, 0);
}

TEST_F(OutputSwitching, HdrContentOnAnHdrMonitorSwitchesToHalfFloatScrgb)
{
    create(2);
    EXPECT_TRUE(update(media::TransferFunction::Hlg));
    // The order matters: the old target is let go before the buffers change format, the colour
    // space is set on the new format, and the new target comes last.
    EXPECT_EQ(swapChain.steps, (std::vector<std::string>{"release", "resize_fp16", "color_scrgb", "target"}));
    const auto status = controller.outputStatus();
    EXPECT_EQ(status.hdrOutputActive, 1);
    EXPECT_EQ(status.hdrEndToEnd, 1);
    EXPECT_GE(forgotten, 1);
    EXPECT_FALSE(update(media::TransferFunction::Hlg)) << "in step: nothing more to do";
}

TEST_F(OutputSwitching, PreferenceOneKeepsSdrAndZeroSwitchesWithTheNextFrame)
{
    create(2);
    controller.setColorOutput(1);
    EXPECT_FALSE(update(media::TransferFunction::Pq));
    EXPECT_EQ(controller.outputStatus().hdrOutputActive, 0);
    EXPECT_EQ(controller.outputStatus().colorOutputPreference, 1);
    controller.setColorOutput(0);
    EXPECT_TRUE(update(media::TransferFunction::Pq));
    EXPECT_EQ(controller.outputStatus().hdrOutputActive, 1);
}

TEST_F(OutputSwitching, RefusedScrgbFallsBackToSdrAndLatchesUntilTheMonitorChanges)
{
    create(2);
    // A single refusal is queued, for the colour step, so the buffers are already half float when
    // it strikes and the fallback has to undo that.
    swapChain.colorResults = {unsupported};
    update(media::TransferFunction::Pq);
    EXPECT_EQ(controller.state().failure, PreviewOutputFailure::Unsupported);
    EXPECT_TRUE(controller.state().unsupportedLatch);
    // Zero means no retry is scheduled; the latch, not the clock, holds back further attempts.
    EXPECT_EQ(controller.state().retryAtMs, 0);
    EXPECT_FALSE(controller.state().halfFloat);
    EXPECT_EQ(controller.state().colorSpace, media::OutputColorSpace::Srgb);
    EXPECT_TRUE(controller.state().targetValid);
    const std::size_t stepsAfterFallback = swapChain.steps.size();
    now += 60'000 * ms;
    monitors.setColor(2, AdvancedColor::Hdr);
    update(media::TransferFunction::Pq);
    EXPECT_EQ(swapChain.steps.size(), stepsAfterFallback) << "latched: no new attempt";

    monitors.replaceOutputs(); // a renewed list of outputs starts a new monitor generation
    now += 2'000 * ms;
    EXPECT_TRUE(update(media::TransferFunction::Pq));
    EXPECT_EQ(controller.outputStatus().hdrOutputActive, 1);
}

TEST_F(OutputSwitching, TransientFailuresBackOffUpToEightSeconds)
{
    create(2);
    // The delay doubles from 250 ms and stops at 8000.
    const std::vector<std::int64_t> expectedDelays{250, 500, 1000, 2000, 4000, 8000, 8000};
    for (const std::int64_t delay : expectedDelays) {
        swapChain.resizeResults.push_back(fail);
        update(media::TransferFunction::Pq);
        ASSERT_EQ(controller.state().failure, PreviewOutputFailure::Transient);
        // In the first round the clock stands at 5000 ms, so the retry is due at 5250: an update
        // at 5249 must do nothing, and the one at 5250 is the next attempt.
        EXPECT_EQ(controller.state().retryAtMs, now / ms + delay);
        const std::size_t steps = swapChain.steps.size();
        now += (delay - 1) * ms;
        update(media::TransferFunction::Pq);
        EXPECT_EQ(swapChain.steps.size(), steps) << "no attempt before the retry time";
        now += 1 * ms;
    }
    EXPECT_TRUE(update(media::TransferFunction::Pq));
    EXPECT_EQ(controller.state().failure, PreviewOutputFailure::None);
    EXPECT_EQ(controller.state().retryCount, 0u);
}

TEST_F(OutputSwitching, DeviceLossInAnyStepRebuildsAndSwitchesAgain)
{
    // Rounds 0, 1 and 2 lose the device in the resize, colour and target step. The fixture is
    // shared by the rounds, so counters and queued results are cleared each time.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        rebuilds = 0;
        create(2);
        swapChain.resizeResults.clear();
        swapChain.colorResults.clear();
        swapChain.targetResults.clear();
        (step == 0 ? swapChain.resizeResults : step == 1 ? swapChain.colorResults : swapChain.targetResults)
            .push_back(deviceRemoved);
        // True here reports the rebuild, not HDR output; the switch itself needs the following
        // frame.
        EXPECT_TRUE(update(media::TransferFunction::Pq));
        EXPECT_EQ(rebuilds, 1);
        EXPECT_EQ(controller.outputStatus().hdrOutputActive, 0) << "rebuilt output starts as SDR";
        EXPECT_TRUE(update(media::TransferFunction::Pq));
        EXPECT_EQ(controller.outputStatus().hdrOutputActive, 1);
    }
}

TEST_F(OutputSwitching, UnknownMonitorIsProbedAgainEvery250Milliseconds)
{
    create(7); // no output lists monitor 7
    EXPECT_EQ(controller.outputStatus().monitorAdvancedColor, 0);
    const int probes = monitors.probes();
    now += 249 * ms;
    update(media::TransferFunction::Bt709);
    EXPECT_EQ(monitors.probes(), probes);
    now += 1 * ms;
    update(media::TransferFunction::Bt709);
    EXPECT_EQ(monitors.probes(), probes + 1);
}

TEST_F(OutputSwitching, MovingToAnotherMonitorProbesAtTheNextFrame)
{
    create(1);
    EXPECT_FALSE(update(media::TransferFunction::Pq));
    // The clock stands still, so the new probe can come only from the change of monitor and not
    // from a timed one.
    monitors.place(2);
    EXPECT_TRUE(update(media::TransferFunction::Pq));
    EXPECT_EQ(controller.outputStatus().monitorAdvancedColor, 2);
    EXPECT_EQ(controller.outputStatus().hdrEndToEnd, 1);
}

TEST(OutputFailureClassification, FollowsTheResultWords)
{
    EXPECT_EQ(media::classifyOutputFailure(ok), PreviewOutputFailure::None);
    EXPECT_EQ(media::classifyOutputFailure(unsupported), PreviewOutputFailure::Unsupported);
    for (const std::uint32_t lost : {deviceRemoved, deviceHung, deviceReset, driverInternalError})
        EXPECT_EQ(media::classifyOutputFailure(lost), PreviewOutputFailure::DeviceLost);
    EXPECT_EQ(media::classifyOutputFailure(fail), PreviewOutputFailure::Transient);
    // Occlusion is a status rather than an error, so it must not start a fallback or a retry
    // delay.
    EXPECT_EQ(media::classifyOutputFailure(statusOccluded), PreviewOutputFailure::None);
}

} // namespace
