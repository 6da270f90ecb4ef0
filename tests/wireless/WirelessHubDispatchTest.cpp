// The hub's message handling, driven message by message as its reader thread drives it.
#include "media/DecodedFrame.h"
#include "wireless/WirelessCaptureSession.h"
#include "wireless/WirelessReceiverHub.h"

#include "sim/wireless_host/I420Header.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace std::chrono_literals;

// Kept outside the renderers because the hub destroys them while the test still needs the counts.
// The volume starts at -1, a value no test sets, so it shows whether a renderer has ever received
// one.
struct RendererLog {
    int created = 0;
    int destroyed = 0;
    std::size_t bytes = 0;
    float volume = -1.0f;
    bool failNext = false;
};

class RecordingRenderer final : public capture::WirelessAudioRenderer {
public:
    // The volume given at creation is logged like a later setVolume, so a test can check the
    // starting volume without a further call.
    RecordingRenderer(RendererLog& log, float volume) : log_(log) { log_.volume = volume; ++log_.created; }
    ~RecordingRenderer() override { ++log_.destroyed; }
    void enqueue(std::span<const std::uint8_t> pcm) override { log_.bytes += pcm.size(); }
    void setEnabled(bool) override {}
    void setVolume(float volume) override { log_.volume = volume; }

private:
    RendererLog& log_;
};

// Gives each test a fresh hub with a manual clock and recording renderers, so time moves only when
// a test advances it and no sound device is needed. Messages go straight into dispatchMessage on
// the test's own thread, so their effects can be checked as soon as the call returns.
class HubDispatch : public ::testing::Test {
protected:
    HubDispatch()
    {
        capture::WirelessHubOptions options;
        options.clock = &clock;
        // The format is noted before the possible throw, so lastFormat also shows a format whose
        // renderer failed. failNext is not reset here: creation keeps failing until the test
        // clears the flag.
        options.rendererFactory = [this](const media::AudioStreamBasicDescription& format, bool, float volume)
            -> std::unique_ptr<capture::WirelessAudioRenderer> {
            lastFormat = format;
            if (renderers.failNext)
                throw std::runtime_error("no device");
            return std::make_unique<RecordingRenderer>(renderers, volume);
        };
        hub = std::make_unique<capture::WirelessReceiverHub>(std::move(options));
    }

    static HubMessageHeader header(HubMessageType type, const std::string& id = "", const std::string& name = "")
    {
        HubMessageHeader h = hub::makeHeader(type);
        hub::setText(h.deviceId, id);
        hub::setText(h.remoteName, name);
        return h;
    }
    void dispatch(HubMessageHeader h, const std::vector<std::uint8_t>& payload = {})
    {
        // The length is always taken from the payload, so a value set by the test is overwritten
        // and header and payload agree.
        h.payloadLength = static_cast<std::uint32_t>(payload.size());
        hub->dispatchMessage(h, payload);
    }
    // Returns the text of the error that dispatching raised, or an empty string if the message was
    // accepted or quietly ignored. Other exception types pass through and fail the test.
    std::string failureOf(HubMessageHeader h, const std::vector<std::uint8_t>& payload = {})
    {
        try {
            dispatch(h, payload);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }
    std::shared_ptr<capture::WirelessClientStream> stream(const std::string& id)
    {
        // Serves as a lookup: with false, the sender is not marked as connected, and the empty
        // name in this header leaves a known name as it was.
        return hub->registerClient(header(HubMessageType::ClientConnected, id), false);
    }
    void connect(const std::string& id, const std::string& name = "")
    {
        dispatch(header(HubMessageType::ClientConnected, id, name));
    }
    // Samples are 16 bits wide, so a frame takes 2 * channels bytes. The usual call with 4 bytes
    // is a single stereo frame.
    void audio(const std::string& id, std::size_t bytes, std::uint16_t channels = 2, std::uint32_t rate = 48000)
    {
        HubMessageHeader h = header(HubMessageType::AudioFrame, id);
        h.sampleRate = rate;
        h.channels = channels;
        h.bitsPerSample = 16;
        dispatch(h, std::vector<std::uint8_t>(bytes, 1));
    }
    // The payload is sized from the length that the helper put in the header, so the planes it
    // describes are all there.
    void frame(const std::string& id, std::uint32_t w, std::uint32_t h)
    {
        const HubMessageHeader m = tavrin::test::i420FrameHeader(w, h, id);
        dispatch(m, std::vector<std::uint8_t>(m.payloadLength, 9));
    }
    // Leaves the device id empty, as the playback commands in these tests do; a test that sets a
    // stream's volume fills it in afterwards.
    static HubMessageHeader media(HubMessageType type, std::uint64_t id)
    {
        HubMessageHeader h = hub::makeHeader(type);
        h.commandId = id;
        return h;
    }
    static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

    tavrin::test::ManualClock clock;
    RendererLog renderers;
    media::AudioStreamBasicDescription lastFormat;
    // Declared last so that it is destroyed first: the hub uses the clock, and its renderers write
    // to the log as they go, so both must still exist then.
    std::unique_ptr<capture::WirelessReceiverHub> hub;
};

TEST_F(HubDispatch, ConnectionsRenamesAndTheSortedList)
{
    connect("id-2", "iPhone");
    connect("id-1", "iPad");
    connect("id-3", "");
    connect("id-4", "Zed");
    connect("id-5", "abe");
    // A disconnect from an unknown sender must neither fail nor add an entry, so the list stays at
    // five.
    dispatch(header(HubMessageType::ClientDisconnected, "never-seen"));
    auto list = hub->clientList();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].remoteName, u""); // a prefix sorts first
    EXPECT_EQ(list[1].remoteName, u"Zed"); // code-unit order: capitals first
    EXPECT_EQ(list[2].remoteName, u"abe");
    EXPECT_EQ(list[3].remoteName, u"iPad");
    EXPECT_EQ(list[4].remoteName, u"iPhone");

    // Connecting again under the same id renames the existing stream. The status message keeps the
    // name from the first connection.
    connect("id-2", "Bob");
    EXPECT_EQ(stream("id-2")->remoteName(), u"Bob");
    EXPECT_EQ(stream("id-2")->status().message, u"AirPlay connected: iPhone");

    // Disconnecting takes the sender off the list but keeps its stream, so the name Bob can still
    // be read.
    dispatch(header(HubMessageType::ClientDisconnected, "id-2"));
    EXPECT_EQ(hub->clientList().size(), 4u);
    EXPECT_EQ(stream("id-2")->status().message, u"AirPlay disconnected");
    EXPECT_EQ(stream("id-2")->remoteName(), u"Bob");
    audio("id-2", 4); // audio from a disconnected sender connects it again
    EXPECT_EQ(hub->clientList().size(), 5u);

    EXPECT_FALSE(hub->registerClient(header(HubMessageType::ClientConnected), true)); // no device id
}

TEST_F(HubDispatch, MetadataMirrorStateAndGeometry)
{
    connect("dev");
    HubMessageHeader metadata = header(HubMessageType::DeviceMetadata, "dev");
    hub::setText(metadata.model, "iPhone15,2");
    hub::setText(metadata.osVersion, "17.4");
    dispatch(metadata);
    EXPECT_EQ(stream("dev")->identity().model, u"iPhone15,2");
    EXPECT_EQ(stream("dev")->identity().osVersion, u"17.4");
    hub::setText(metadata.model, "");
    dispatch(metadata); // an empty model keeps the known one
    EXPECT_EQ(stream("dev")->identity().model, u"iPhone15,2");

    HubMessageHeader state = header(HubMessageType::MirrorState, "dev");
    // Only some flag values are valid, and the message must have no payload: 3 is refused, and so
    // is 1 once a byte is attached.
    state.flags = 3;
    EXPECT_EQ(failureOf(state), "invalid mirror state");
    state.flags = 1;
    EXPECT_EQ(failureOf(state, {1}), "invalid mirror state");
    dispatch(state);
    EXPECT_EQ(stream("dev")->status().message, u"AirPlay video paused");
    EXPECT_EQ(stream("dev")->status().framesPerSecond, 0.0);

    HubMessageHeader geometry = header(HubMessageType::MirrorGeometry, "dev");
    // Bad geometry is handled in two ways: these values are skipped without an error, while an
    // unexpected payload ends the connection.
    geometry.width = 16385;
    geometry.height = geometry.pitchY = geometry.pitchU = 100;
    EXPECT_EQ(failureOf(geometry), ""); // ignored, the connection goes on
    EXPECT_EQ(failureOf(geometry, {0}), "invalid mirror geometry payload");
}

TEST_F(HubDispatch, TypesThatMayNotComeFromTheHostEndTheConnection)
{
    // The header check for messages from the host lets both of these types through, so the
    // dispatch itself has to refuse them.
    EXPECT_EQ(failureOf(hub::makeHeader(HubMessageType::PlaybackState)), "unexpected playback state from wireless host");
    EXPECT_EQ(failureOf(hub::makeHeader(HubMessageType::MediaStopRequest)), "unknown wireless IPC message type");
    for (std::uint16_t type : {0, 18, 0xFFFF}) {
        HubMessageHeader h = hub::makeHeader(HubMessageType::Ready);
        h.type = type;
        EXPECT_EQ(failureOf(h), "unknown wireless IPC message type");
    }
    // None of the refused messages may make the hub ready; that takes a Ready message.
    EXPECT_FALSE(hub->isReady());
    dispatch(hub::makeHeader(HubMessageType::Ready));
    EXPECT_TRUE(hub->isReady());
    dispatch(hub::makeHeader(HubMessageType::HostLog), bytes("dlna started port=0"));
}

TEST_F(HubDispatch, InvalidMediaMessagesEndTheConnectionWithTheirReason)
{
    const auto url = bytes("http://host/a.mp4");
    // One header is reused down the test, and each spoiled field is put right before the next is
    // tried, so a message points to a single cause.
    HubMessageHeader play = media(HubMessageType::MediaPlay, 1);
    EXPECT_EQ(failureOf(media(HubMessageType::MediaPlay, 0), url), "invalid media play command");
    EXPECT_EQ(failureOf(play), "invalid media play command");
    play.position = -1;
    EXPECT_EQ(failureOf(play, url), "invalid media play command");
    play.position = 0;
    // NaN makes every ordered comparison false, so a check that only looked for values below 0
    // would let it through.
    play.volume = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(failureOf(play, url), "invalid media play command");
    play.volume = 0.5;
    // 0x200 is refused on its own, although 0x300 is accepted for a play command in another test:
    // that bit needs 0x100 beside it.
    for (std::uint32_t flags : {0x200u, 0x1u, 0x400u}) {
        play.flags = flags;
        EXPECT_EQ(failureOf(play, url), "invalid media play flags") << flags;
    }
    play.flags = 0;
    for (const char* bad : {"http://host/a b", "http://host\\x", "http://host/%4", "ftp://host/x"})
        EXPECT_EQ(failureOf(play, bytes(bad)), "media play URL is not HTTP(S)") << bad;
    // The list form keeps the final zero byte as part of the payload, so the URL rule sees it.
    EXPECT_EQ(failureOf(play, {'h', 't', 't', 'p', ':', '/', '/', 'h', '/', 0}), "media play URL is not HTTP(S)");

    EXPECT_EQ(failureOf(media(HubMessageType::MediaStop, 0)), "invalid media stop command");
    HubMessageHeader seek = media(HubMessageType::MediaSeek, 2);
    seek.position = -0.5;
    EXPECT_EQ(failureOf(seek), "invalid media playback control command");
    seek.position = 1;
    EXPECT_EQ(failureOf(seek, {1}), "invalid media playback control command");
    EXPECT_EQ(failureOf(media(HubMessageType::MediaPause, 0)), "invalid media playback control command");

    HubMessageHeader volume = media(HubMessageType::MediaVolume, 3);
    // A volume command above 1 is refused, whereas a play command with 1.5 is accepted and lowered
    // to 1.
    volume.volume = 1.5;
    volume.flags = Media;
    EXPECT_EQ(failureOf(volume), "invalid media volume command");
    volume.volume = 0.5;
    volume.flags = std::uint32_t{Media} | 0x200u;
    EXPECT_EQ(failureOf(volume), "invalid media volume flags");
    volume.flags = 0x400;
    EXPECT_EQ(failureOf(volume), "invalid media volume flags");
    // A Stream volume must name its device and may not carry a mute setting. Both faults give the
    // same message, so the second check fails even with the id filled in.
    volume.flags = Stream;
    EXPECT_EQ(failureOf(volume), "mirrored volume is missing device id");
    hub::setText(volume.deviceId, "dev");
    volume.flags = std::uint32_t{Stream} | MuteSpecified;
    EXPECT_EQ(failureOf(volume), "mirrored volume is missing device id");
    // The reverse rule: a Media volume must not name a device.
    volume.flags = Media;
    EXPECT_EQ(failureOf(volume), "invalid media volume target");
    hub::setText(volume.deviceId, "");
    volume.flags = 3;
    EXPECT_EQ(failureOf(volume), "invalid media volume target");
    // An id of 0 means that the queue is empty, so none of the refused messages left a command
    // behind.
    EXPECT_EQ(hub->takeMediaCommand().id, 0u);
}

TEST_F(HubDispatch, PlayValuesAreCleanedAndStaleCommandsAreDropped)
{
    HubMessageHeader play = media(HubMessageType::MediaPlay, 5);
    // Only some bad values end the connection. A NaN duration becomes 0 and a volume of 1.5
    // becomes 1, and the play command still goes through.
    play.duration = std::numeric_limits<double>::quiet_NaN();
    play.volume = 1.5;
    play.flags = 0x300;
    dispatch(play, bytes("https://host/v.m3u8"));
    dispatch(play, bytes("https://host/again.m3u8")); // same id: stale
    HubMessageHeader volume = media(HubMessageType::MediaVolume, 11);
    volume.volume = 0.7;
    volume.flags = std::uint32_t{Media} | MuteSpecified;
    dispatch(volume);

    const auto first = hub->takeMediaCommand();
    EXPECT_EQ(first.id, 5u);
    EXPECT_EQ(first.url, u"https://host/v.m3u8");
    EXPECT_EQ(first.duration, 0.0);
    EXPECT_EQ(first.volume, 1.0);
    // The two mute bits arrive as 0x300 and come out shifted down by eight: 0x300 >> 8 is 3.
    EXPECT_EQ(first.mute, 3u);
    // The next command is 11, not a second 5, which shows that the repeated play was dropped and
    // that commands come out in order of arrival.
    const auto second = hub->takeMediaCommand();
    EXPECT_EQ(second.id, 11u);
    EXPECT_EQ(second.type, 6u);
    EXPECT_EQ(second.mute, 1u);
    EXPECT_EQ(hub->takeMediaCommand().id, 0u);
}

TEST_F(HubDispatch, StreamVolumeIdsNeverMakeMediaCommandsStale)
{
    // Both host counters start from the same base, so a stream volume may carry an id above the
    // media commands that follow it.
    connect("dev");
    HubMessageHeader streamVolume = media(HubMessageType::MediaVolume, 1000);
    streamVolume.volume = 0.5;
    streamVolume.flags = Stream;
    hub::setText(streamVolume.deviceId, "dev");
    dispatch(streamVolume);
    // The id 900 is below the stream volume's 1000, yet the stop must be queued. If both shared
    // one "last id", this stop would be dropped as stale.
    dispatch(media(HubMessageType::MediaStop, 900));
    EXPECT_EQ(hub->takeMediaCommand().id, 900u);
    EXPECT_FLOAT_EQ(stream("dev")->effectiveVolume(), 0.5f);

    // A stream volume for a sender never seen creates its stream, unlisted.
    hub::setText(streamVolume.deviceId, "new");
    streamVolume.commandId = 1001;
    dispatch(streamVolume);
    EXPECT_FLOAT_EQ(stream("new")->effectiveVolume(), 0.5f);
    // The volume is kept for the moment the sender does connect, without making it look connected
    // now.
    EXPECT_FALSE(stream("new")->isConnected());
}

TEST_F(HubDispatch, UrlThatTheRecordCannotHoldWholeIsRefusedNotCut)
{
    const std::string prefix = "http://host/";
    dispatch(hub::makeHeader(HubMessageType::Ready));
    // 16384 bytes is the most the URL rule accepts, but the command record holds one less. A cut
    // URL would name something else, so the play is refused as a whole, and 16383 bytes then fit.
    dispatch(media(HubMessageType::MediaPlay, 1), bytes(prefix + std::string(16384 - prefix.size(), 'a')));
    EXPECT_EQ(hub->takeMediaCommand().id, 0u);
    EXPECT_TRUE(hub->queueMediaStop()); // the refused play is still the sender's current command
    dispatch(media(HubMessageType::MediaPlay, 2), bytes(prefix + std::string(16383 - prefix.size(), 'b')));
    const auto kept = hub->takeMediaCommand();
    EXPECT_EQ(kept.id, 2u);
    EXPECT_EQ(kept.url.size(), 16383u);
}

TEST_F(HubDispatch, StopRequestsAndPlaybackStatesNeedAReadyHostAndACommand)
{
    EXPECT_FALSE(hub->queueMediaStop()); // host not ready
    EXPECT_FALSE(hub->setPlaybackState(1, 1, 1, 1));
    dispatch(hub::makeHeader(HubMessageType::Ready));
    EXPECT_FALSE(hub->queueMediaStop()); // no command yet
    // The last argument may be negative. The calls below are refused for an id of 0, a negative
    // second argument and an infinite third one.
    EXPECT_TRUE(hub->setPlaybackState(1, 10, 1, -2));
    EXPECT_FALSE(hub->setPlaybackState(0, 10, 1, 1));
    EXPECT_FALSE(hub->setPlaybackState(1, -1, 1, 1));
    EXPECT_FALSE(hub->setPlaybackState(1, 1, std::numeric_limits<double>::infinity(), 1));
    dispatch(media(HubMessageType::MediaStop, 40));
    EXPECT_TRUE(hub->queueMediaStop());
    EXPECT_TRUE(hub->setPlaybackState(40, 1, 1, 1)); // accepted and dropped
}

TEST_F(HubDispatch, AudioIsQueuedAndPlayedOnlyWhileASessionIsAttached)
{
    connect("dev", "Phone");
    audio("dev", 4);
    // Six bytes are one and a half stereo frames. This packet and the two after it are dropped
    // without an error, so the packet count stays at 1.
    audio("dev", 6); // not whole frames: ignored
    audio("dev", 4, 9);
    audio("dev", 4, 2, 7999);
    auto s = stream("dev");
    EXPECT_EQ(s->status().audioPackets, 1u);
    EXPECT_EQ(s->status().message, u"AirPlay music streaming");
    // Without a session the packet is counted but not kept, and no renderer is created for it.
    EXPECT_FALSE(s->nextAudioPacket(0));
    EXPECT_EQ(renderers.created, 0);

    capture::CaptureSessionSettings settings;
    settings.volume = 0.5f;
    hub->attachSession(u"dev", settings);
    audio("dev", 4);
    EXPECT_EQ(renderers.created, 1);
    EXPECT_EQ(renderers.bytes, 4u);
    EXPECT_FLOAT_EQ(renderers.volume, 0.5f);
    EXPECT_EQ(lastFormat.sampleRate, 48000.0);
    EXPECT_EQ(lastFormat.bytesPerFrame, 4u);
    EXPECT_EQ(lastFormat.formatFlags, 4u);
    // Together with the packet before the loop this makes 257, numbered 1 to 257. The queue keeps
    // 256, so 2 is now the oldest. The packet sent before the session was attached took no number.
    for (int i = 0; i < 256; ++i)
        audio("dev", 4);
    const auto oldest = s->nextAudioPacket(0);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->sequence, 2u); // the 257th dropped the first
    // Returns the next packet after the given number: 256 gives 257, and 257 gives nothing because
    // no newer packet has arrived.
    EXPECT_EQ(s->nextAudioPacket(256)->sequence, 257u);
    EXPECT_FALSE(s->nextAudioPacket(257));

    // A NaN volume is ignored, so the renderer stays at 0.5.
    s->setVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(renderers.volume, 0.5f);
    // Removing the only session destroys the renderer and empties the queue, and later audio must
    // not create a new one.
    s->removeSession();
    EXPECT_EQ(renderers.destroyed, 1);
    EXPECT_FALSE(s->nextAudioPacket(0));
    audio("dev", 4);
    EXPECT_EQ(renderers.created, 1);
}

TEST_F(HubDispatch, RendererFailureSilencesOnlyThatFormat)
{
    connect("dev");
    hub->attachSession(u"dev", {});
    renderers.failNext = true;
    // The factory's exception must not leave the dispatch, since a missing sound device is no
    // reason to drop the sender.
    audio("dev", 4);
    audio("dev", 4);
    EXPECT_EQ(renderers.created, 0);
    EXPECT_TRUE(stream("dev")->nextAudioPacket(1)); // packets still queue
    renderers.failNext = false;
    // The factory would succeed now, so a count of 0 shows that the failed format is remembered
    // and not tried for each packet.
    audio("dev", 4); // same format: stays silent
    EXPECT_EQ(renderers.created, 0);
    audio("dev", 2, 1); // another format tries again
    EXPECT_EQ(renderers.created, 1);
}

TEST_F(HubDispatch, FramesPublishWithTimestampsRateAndFormatChanges)
{
    // Unlike audio, a video frame does not connect its sender, so the count is still 0 after the
    // connection.
    frame("dev", 4, 4); // not connected: dropped
    connect("dev");
    // The pointer is held for the whole test and stays usable after the disconnect at the end.
    auto s = stream("dev");
    hub->attachSession(u"dev", {});
    EXPECT_EQ(s->status().videoFrames, 0u);
    for (int i = 0; i < 32; ++i) {
        frame("dev", 64, 32);
        clock.advance(std::chrono::nanoseconds(1'000'000'000 / 60));
    }
    const auto status = s->status();
    EXPECT_EQ(status.videoFrames, 32u);
    EXPECT_EQ(status.state, 4u);
    EXPECT_EQ(status.message, u"Wireless mirroring");
    EXPECT_NEAR(status.framesPerSecond, 60.0, 2.5);
    const auto latest = s->latestVideoFrame();
    ASSERT_TRUE(latest);
    // Each frame is stamped before the clock moves on, so the last of 32 lies 31 steps after the
    // start. A step is 16666666 ns, and dividing by 100 gives units of 100 ns: 5166666.
    EXPECT_EQ(latest->timestamp, 31 * (1'000'000'000 / 60) / 100);
    EXPECT_EQ(latest->color.matrix, media::YcbcrMatrix::Bt709);
    EXPECT_EQ(latest->color.range, media::ColorRange::Full);
    EXPECT_EQ(s->latestVideoTimestamp(), static_cast<std::uint64_t>(latest->timestamp));

    frame("dev", 32, 64);
    EXPECT_EQ(s->status().width, 32u);
    HubMessageHeader broken = header(HubMessageType::VideoFrame, "dev");
    // An oversized frame is skipped without an error and not counted: 32 frames plus the 32 by 64
    // one make 33.
    broken.width = 8193;
    dispatch(broken, std::vector<std::uint8_t>(16));
    EXPECT_EQ(s->status().videoFrames, 33u);

    // The picture and its size go with the connection, so a viewer does not keep showing the last
    // frame.
    dispatch(header(HubMessageType::ClientDisconnected, "dev"));
    EXPECT_FALSE(s->latestVideoFrame());
    EXPECT_EQ(s->status().width, 0u);
    EXPECT_EQ(s->status().videoFrames, 33u); // the count stays
}

TEST_F(HubDispatch, SessionsAttachOnlyToConnectedSenders)
{
    EXPECT_THROW(hub->attachSession(u"dev", {}), std::runtime_error);
    connect("dev");
    EXPECT_NO_THROW(hub->attachSession(u"dev", {}));
    hub->disconnectAllClients();
    // The id is still known to the hub, but being known is not enough: attaching needs a sender
    // that is connected now.
    EXPECT_THROW(hub->attachSession(u"dev", {}), std::runtime_error);
    EXPECT_TRUE(hub->clientList().empty());
}

} // namespace

namespace {

TEST_F(HubDispatch, WirelessSessionFollowsItsSenderUntilStopped)
{
    connect("dev", "Phone");
    // The fixture already owns the hub, so this pointer has an empty deleter; otherwise the hub
    // would be deleted twice. The session is local to the test and is gone before the fixture
    // destroys the hub.
    auto shared = std::shared_ptr<capture::WirelessReceiverHub>(hub.get(), [](capture::WirelessReceiverHub*) {});
    capture::CaptureSessionSettings settings;
    settings.renderFpsLimit = 30;
    capture::WirelessCaptureSession session(shared, u"dev", settings);
    EXPECT_EQ(session.status().state, 6u);
    session.start();
    // Starting a running session again is an error, not a silent repeat.
    EXPECT_THROW(session.start(), std::runtime_error);
    EXPECT_EQ(session.status().state, 3u);
    EXPECT_EQ(session.status().message, u"AirPlay connected: Phone");
    EXPECT_EQ(session.renderFpsLimit(), 30u);
    frame("dev", 16, 16);
    EXPECT_EQ(session.status().state, 4u);
    ASSERT_TRUE(session.latestFrame());
    // Compares the two results directly: the preview gets the same frame that latestFrame returns.
    EXPECT_EQ(session.latestFrameForPreview(), session.latestFrame());
    audio("dev", 4);
    EXPECT_TRUE(session.nextAudioPacket(0));
    session.setAudioVolume(std::numeric_limits<float>::quiet_NaN()); // ignored by the stream
    EXPECT_FLOAT_EQ(stream("dev")->effectiveVolume(), 1.0f);
    session.requestDecoderPolicy(2);
    // The request counts as applied at once, and the first one gets generation 1.
    EXPECT_EQ(session.decoderSwitchStatus().appliedPolicy, 2u);
    EXPECT_EQ(session.decoderSwitchStatus().appliedGeneration, 1u);

    session.stop();
    EXPECT_EQ(session.status().state, 6u);
    EXPECT_EQ(session.status().message, u"Wireless mirroring stopped");
    EXPECT_FALSE(session.latestFrame());
    EXPECT_FALSE(stream("dev")->nextAudioPacket(0)); // its only session: the sound stopped
    // Stopping a second time must do nothing and not throw.
    session.stop();

    // Creating a session does not check its sender or its hub. An unknown device or a null hub is
    // reported only by start().
    capture::WirelessCaptureSession gone(shared, u"other", settings);
    EXPECT_THROW(gone.start(), std::runtime_error);
    capture::WirelessCaptureSession noHub(nullptr, u"dev", settings);
    EXPECT_THROW(noHub.start(), std::runtime_error);
}

} // namespace
