// The renderer's media state under the controllers' requests and the core's stop, with a
// recording callbacks record and with an empty one. No sockets: the transitions need none.
#include "CallbackRecorder.h"
#include "DlnaRenderer.h"

#include <gtest/gtest.h>

namespace {

using namespace wireless_host::dlna;
using wireless_host::RendererControllerCallbacks;

// The transitions read the callbacks the renderer keeps from its start; a renderer started on
// an ephemeral port inside this process's network is enough for that. Tests that need no
// network use an empty record through `useCallbacks`.
class MediaTransitions : public ::testing::Test {
protected:
    void useCallbacks(RendererControllerCallbacks callbacks)
    {
        // Port 0 for HTTP and discovery, so nothing fixed is taken on the machine.
        ASSERT_TRUE(renderer->start("Room", "uuid:1", 0, 0, std::move(callbacks)));
    }

    std::unique_ptr<DlnaRenderer> renderer = DlnaRenderer::create();
};

constexpr const char* kMetadata = R"(<DIDL-Lite><item><res duration="0:02:00">x</res></item></DIDL-Lite>)";

TEST_F(MediaTransitions, PlayPauseResumeStopFromTheStoredPosition)
{
    dlna_test::CallbackRecorder recorder;
    useCallbacks(recorder.callbacks());
    EXPECT_EQ(renderer->play(), DlnaRenderer::PlayResult::NoMedia);
    renderer->setAvTransportUri("http://h/v.mp4", kMetadata);
    EXPECT_EQ(renderer->play(), DlnaRenderer::PlayResult::Played);
    renderer->pause();
    EXPECT_EQ(renderer->mediaState().transportState, "PAUSED_PLAYBACK");
    EXPECT_EQ(renderer->play(), DlnaRenderer::PlayResult::Resumed);
    renderer->seek(90);
    renderer->stopPlayback();
    EXPECT_EQ(renderer->mediaState().position, 90);
    renderer->play();
    renderer->setVolume(0.25f);
    renderer->setMute(true);
    const std::vector<std::string> expected{
        "play http://h/v.mp4 120 0 1 false", "pause", "resume", "seek 90", "stop",
        "play http://h/v.mp4 120 90 1 false", "volume 0.25", "mute true 0.25"};
    EXPECT_EQ(recorder.calls, expected);
}

TEST_F(MediaTransitions, NewUriStopsAPlayingOneAndClearsTheQueue)
{
    dlna_test::CallbackRecorder recorder;
    useCallbacks(recorder.callbacks());
    renderer->setAvTransportUri("http://h/a.mp4", "");
    renderer->setNextAvTransportUri("http://h/b.m3u8", "");
    renderer->seek(5);
    renderer->play();
    renderer->setAvTransportUri("http://h/c.mp4", "meta");
    const MediaState state = renderer->mediaState();
    EXPECT_EQ(state.transportState, "STOPPED");
    EXPECT_EQ(state.avTransportUri, "http://h/c.mp4");
    EXPECT_EQ(state.avTransportUriMetaData, "meta");
    EXPECT_EQ(state.nextAvTransportUri, "");
    EXPECT_EQ(state.position, 0);
    EXPECT_FALSE(renderer->next());
    const std::vector<std::string> expected{"seek 5", "play http://h/a.mp4 0 5 1 false", "stop"};
    EXPECT_EQ(recorder.calls, expected);
}

TEST_F(MediaTransitions, NextMakesTheQueuedUriCurrentFromTheStart)
{
    dlna_test::CallbackRecorder recorder;
    useCallbacks(recorder.callbacks());
    renderer->setAvTransportUri("http://h/a.mp4", "");
    renderer->setNextAvTransportUri("http://h/b.mp4", kMetadata);
    renderer->seek(30);
    renderer->setMute(true);
    EXPECT_TRUE(renderer->next());
    const MediaState state = renderer->mediaState();
    EXPECT_EQ(state.transportState, "PLAYING");
    EXPECT_EQ(state.avTransportUri, "http://h/b.mp4");
    EXPECT_EQ(state.avTransportUriMetaData, kMetadata);
    EXPECT_TRUE(state.nextAvTransportUri.empty());
    EXPECT_TRUE(state.nextAvTransportUriMetaData.empty());
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(recorder.calls.back(), "play http://h/b.mp4 120 0 1 true");
}

TEST_F(MediaTransitions, MarkStoppedRewindsSoTheNextPlayStartsAtZero)
{
    dlna_test::CallbackRecorder recorder;
    useCallbacks(recorder.callbacks());
    renderer->setAvTransportUri("http://h/a.mp4", "");
    renderer->seek(42);
    renderer->play();
    renderer->markStopped();
    EXPECT_EQ(renderer->mediaState().transportState, "STOPPED");
    EXPECT_EQ(renderer->mediaState().position, 0);
    renderer->play();
    EXPECT_EQ(recorder.calls.back(), "play http://h/a.mp4 0 0 1 false");
}

TEST_F(MediaTransitions, AnEmptyRecordStillChangesTheState)
{
    useCallbacks({});
    renderer->setAvTransportUri("http://h/a.mp4", "");
    renderer->setNextAvTransportUri("http://h/b.mp4", "");
    EXPECT_EQ(renderer->play(), DlnaRenderer::PlayResult::Played);
    renderer->pause();
    EXPECT_EQ(renderer->mediaState().transportState, "PAUSED_PLAYBACK");
    renderer->seek(7);
    renderer->setVolume(0.5f);
    renderer->setMute(true);
    EXPECT_TRUE(renderer->next());
    renderer->stopPlayback();
    const MediaState state = renderer->mediaState();
    EXPECT_EQ(state.transportState, "STOPPED");
    EXPECT_EQ(state.avTransportUri, "http://h/b.mp4");
    EXPECT_EQ(state.volume, 0.5f);
    EXPECT_TRUE(state.muted);
}

TEST(DlnaRendererLifecycle, StopOnACreatedRendererLogsNothingAndAStartResetsTheState)
{
    // The discovery thread logs its first announcement while start logs that it is ready.
    dlna_test::CallbackRecorder recorder;
    const RendererControllerCallbacks callbacks = recorder.logOnly();
    const std::vector<std::string>& lines = recorder.lines;
    auto renderer = DlnaRenderer::create();
    renderer->stop();
    renderer->stop();
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(renderer->start("Room", "uuid:1", 0, 0, callbacks));
    renderer->setAvTransportUri("http://h/a.mp4", "");
    renderer->setVolume(0.1f);
    ASSERT_TRUE(renderer->start("Room", "uuid:1", 0, 0, callbacks));
    EXPECT_EQ(renderer->mediaState().avTransportUri, "");
    EXPECT_EQ(renderer->mediaState().volume, 1.0f);
    DlnaRenderer::destroy(std::move(renderer));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("dlna summary ", 0) == 0; }),
              2);
}

TEST(DlnaRendererLifecycle, AThrowingLogCallbackDisturbsNothing)
{
    RendererControllerCallbacks callbacks;
    callbacks.log = [](std::string_view) { throw std::runtime_error("sink gone"); };
    auto renderer = DlnaRenderer::create();
    EXPECT_TRUE(renderer->start("Room", "uuid:1", 0, 0, callbacks));
    renderer->stop();
}

} // namespace
