// The mirroring slots of the host's AirPlay callback and the library's structured log lines,
// read back from the far end of a real channel.
#include "CallbackRig.h"
#include "MirrorLogParsers.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace wireless_host_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace wireless_host;

// The marker must be followed by one space and then exactly seven signed 32-bit numbers with a
// single space between them. One trailing space is tolerated and two are not. A leading plus, a
// lone minus, a tab after the marker or a value one past the 32-bit range refuses the whole line,
// so the parser returns nothing rather than a partial result.
TEST(MirrorLogParsers, VideoDiagnostics)
{
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"IPHONE_MIRROR_VIDEO_DIAG 1 2 3 4 5 6 7", true},
        {"IPHONE_MIRROR_VIDEO_DIAG 1 2 3 4 5 6 7 ", true},
        {"IPHONE_MIRROR_VIDEO_DIAG -2147483648 2147483647 0 -0 5 6 7", true},
        {"IPHONE_MIRROR_VIDEO_DIAG 1 2 3 4 5 6 7  ", false},
        {"IPHONE_MIRROR_VIDEO_DIAG 1 2 3 4 5 6", false},
        {"IPHONE_MIRROR_VIDEO_DIAG 1 2 3 4 5 6 7 8", false},
        {"IPHONE_MIRROR_VIDEO_DIAG 1  2 3 4 5 6 7", false},
        {"IPHONE_MIRROR_VIDEO_DIAG 2147483648 2 3 4 5 6 7", false},
        {"IPHONE_MIRROR_VIDEO_DIAG +1 2 3 4 5 6 7", false},
        {"IPHONE_MIRROR_VIDEO_DIAG - 2 3 4 5 6 7", false},
        {"IPHONE_MIRROR_VIDEO_DIAG 1 2 3 4 5 6 7x", false},
        {"IPHONE_MIRROR_VIDEO_DIAG\t1 2 3 4 5 6 7", false},
        {"IPHONE_MIRROR_VIDEO_DIAG ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseVideoDiagLine(c.text).has_value(), c.accepted) << c.text;
    // Acceptance alone would not show a value that was clamped or put in the wrong place, so the
    // extremes are parsed again and read back by position.
    const auto values = parseVideoDiagLine("IPHONE_MIRROR_VIDEO_DIAG -2147483648 2147483647 0 -0 5 6 7");
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[0], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ((*values)[1], std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ((*values)[6], 7);
}

TEST(MirrorLogParsers, MirrorStatus)
{
    // An id of 63 characters is the longest accepted; the next row adds one more d to make 64 and
    // expects a refusal.
    const std::string device63(63, 'd');
    const struct {
        // The text is an owning string because some rows are joined from pieces; a plain pointer
        // into such a temporary would dangle once the row was built.
        std::string text;
        bool accepted;
    } cases[] = {
        {"IPHONE_MIRROR_VIDEO_STATE\tA\t0", true},
        {"IPHONE_MIRROR_VIDEO_STATE\tA\t2", true},
        {"IPHONE_MIRROR_VIDEO_STATE\tA\t3", false},
        {"IPHONE_MIRROR_VIDEO_STATE\tA\t-1", false},
        {"IPHONE_MIRROR_VIDEO_STATE\tA\t1\t", false},
        {"IPHONE_MIRROR_VIDEO_STATE\t\t1", false},
        {"IPHONE_MIRROR_VIDEO_STATE\t" + device63 + "\t1", true},
        {"IPHONE_MIRROR_VIDEO_STATE\t" + device63 + "d\t1", false},
        {std::string("IPHONE_MIRROR_VIDEO_STATE\tA\x01\t1"), false},
        {"IPHONE_MIRROR_VIDEO_STATE\tA\t", false},
        {"IPHONE_MIRROR_VIDEO_STATE\tA\t 1", false},
        {"IPHONE_MIRROR_VIDEO_GEOMETRY\tA\t1170\t2532\t1080\t2340", true},
        {"IPHONE_MIRROR_VIDEO_GEOMETRY\tA\t1\t16384\t1\t16384", true},
        {"IPHONE_MIRROR_VIDEO_GEOMETRY\tA\t0\t2532\t1080\t2340", false},
        {"IPHONE_MIRROR_VIDEO_GEOMETRY\tA\t1170\t2532\t1080\t16385", false},
        {"IPHONE_MIRROR_VIDEO_GEOMETRY\tA\t1170\t2532\t1080", false},
        {"IPHONE_MIRROR_VIDEO_GEOMETRY\tA\t1170\t2532\t1080\t2340\t1", false},
        {"IPHONE_MIRROR_VIDEO_GEOMETRY\tA\t4294967296\t2532\t1080\t2340", false},
        {"IPHONE_MIRROR_VIDEO_STATUS\tA\t1", false},
    };
    // Both kinds of status line go through the same parser. A state must be 0, 1 or 2, the id must
    // be non-empty and free of control characters, and each of the four geometry numbers must lie
    // between 1 and 16384. 4294967296 is 2^32, one more than an unsigned 32-bit field can hold,
    // and is refused too. A missing or an extra field is as bad as a wrong one.
    for (const auto& c : cases)
        EXPECT_EQ(parseMirrorStatusLine(c.text).has_value(), c.accepted) << c.text;

    const auto geometry = parseMirrorStatusLine("IPHONE_MIRROR_VIDEO_GEOMETRY\tdev-1\t1170\t2532\t1080\t2340");
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->type, static_cast<std::uint16_t>(HubMessageType::MirrorGeometry));
    EXPECT_EQ(hub::readText(geometry->deviceId), "dev-1");
    // The message has no fields of its own for the first pair of numbers, so they travel in pitchY
    // and pitchU, while the second pair takes width and height. Whoever reads a geometry message
    // must not treat those two as pitches.
    EXPECT_EQ(geometry->pitchY, 1170u);
    EXPECT_EQ(geometry->pitchU, 2532u);
    EXPECT_EQ(geometry->width, 1080u);
    EXPECT_EQ(geometry->height, 2340u);
    const auto state = parseMirrorStatusLine("IPHONE_MIRROR_VIDEO_STATE\tdev-1\t2");
    ASSERT_TRUE(state);
    // The state number is carried in flags.
    EXPECT_EQ(state->flags, 2u);
}

// The id is required, while the model and the version may be empty as long as their tabs are
// there. The longest accepted are 63 characters for the model and 31 for the version, and a model
// with bytes outside ASCII is refused.
TEST(MirrorLogParsers, DeviceInfo)
{
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"IPHONE_MIRROR_DEVICE_INFO\tA\tiPhone14,2\t17.5.1", true},
        {"IPHONE_MIRROR_DEVICE_INFO\tA\t\t", true},
        {"IPHONE_MIRROR_DEVICE_INFO\t\tiPhone14,2\t17.5.1", false},
        {"IPHONE_MIRROR_DEVICE_INFO\tA\t" + std::string(63, 'm') + "\t" + std::string(31, 'v'), true},
        {"IPHONE_MIRROR_DEVICE_INFO\tA\t" + std::string(64, 'm') + "\t1", false},
        {"IPHONE_MIRROR_DEVICE_INFO\tA\tm\t" + std::string(32, 'v'), false},
        {"IPHONE_MIRROR_DEVICE_INFO\tA\tm", false},
        {"IPHONE_MIRROR_DEVICE_INFO\tA\tm\t1\t2", false},
        {"IPHONE_MIRROR_DEVICE_INFO\tA\tm\xC3\xA9\t1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDeviceInfoLine(c.text).has_value(), c.accepted) << c.text;
}

// One frame and its expected outcome. The plane sizes are given apart from the pitches, so a row
// can break one rule while the other numbers stay plausible.
struct VideoCase {
    const char* name;
    std::uint32_t width, height, pitchY, planeY, planeU, planeV, total;
    bool hasData;
    const char* line; // what the rejection line starts with, or null when the frame is sent
};

TEST(AirPlayCallbackSlots, VideoFramesAreCheckedBeforeTheyAreSent)
{
    // In the first row the planes add up to exactly the total, 2052000 + 513000 + 513000 =
    // 3078000, which leaves the pitch of 1900 under a width of 1920 as the reason. Further down,
    // 256 + 64 + 65 = 385 is one byte over 384. The two 0xFFFFFFFF planes plus 2 make 2^33, which
    // would wrap to 0 in 32 bits and seem to fit. The last row holds 640 plane bytes in a payload
    // of 700, which is allowed.
    const VideoCase cases[] = {
        {"pitch below width", 1920, 1080, 1900, 1900 * 1080, 950 * 540, 950 * 540, 1900 * 1080 * 3 / 2, true,
         "video callback rejected index=1 size=1920x1080 pitches=1900/960/960"},
        {"no data", 16, 16, 16, 256, 64, 64, 384, false, "video callback rejected index=1 size=16x16 bytes=384 data=false"},
        {"width 0", 0, 16, 16, 256, 64, 64, 384, true, "video callback rejected index=1 size=0x16"},
        {"height 8193", 16, 8193, 16, 256, 64, 64, 384, true, "video callback rejected index=1 size=16x8193"},
        {"total 0", 16, 16, 16, 256, 64, 64, 0, true, "video callback rejected index=1 size=16x16 bytes=0"},
        {"planes beyond the total", 16, 16, 16, 256, 64, 65, 384, true,
         "video callback rejected index=1 size=16x16 pitches=16/8/8 planes=256/64/65 total=384"},
        {"planes summed in 64 bits", 16, 16, 16, 0xFFFFFFFF, 0xFFFFFFFF, 2, 384, true,
         "video callback rejected index=1 size=16x16 pitches=16/8/8"},
        {"a good frame", 16, 16, 16, 256, 64, 64, 384, true, nullptr},
        {"a longer payload than its planes", 16, 16, 32, 512, 64, 64, 700, true, nullptr},
    };
    // At 4147200 bytes the buffer is larger than the biggest total in the table, 3078000, so a
    // frame that is sent is read within it. Being static, it is filled once for all the rows.
    static std::vector<std::uint8_t> pixels(1920 * 1080 * 2, 7);
    for (const VideoCase& c : cases) {
        // A new rig for each row starts the counters at zero, which is why every expected line
        // says index=1.
        CallbackRig rig;
        AirPlayVideoFrame frame{};
        frame.width = c.width;
        frame.height = c.height;
        frame.pitchY = c.pitchY;
        // 960 is half of 1920, so in the 1900 row the luma pitch alone is too short.
        frame.pitchU = c.pitchY == 1900 ? 960 : 8;
        frame.pitchV = frame.pitchU;
        frame.planeYBytes = c.planeY;
        frame.planeUBytes = c.planeU;
        frame.planeVBytes = c.planeV;
        frame.totalBytes = c.total;
        frame.data = c.hasData ? pixels.data() : nullptr;
        rig.callback.videoFrame(&frame, "Phone", "dev-1");
        const auto videos = rig.messagesOf(HubMessageType::VideoFrame);
        const auto& counters = rig.callback.counters();
        // The video counter takes in refused frames as well, so it gives the index in the log line
        // and videoRejected is a part of it, not an addition to it.
        EXPECT_EQ(counters.video, 1u) << c.name;
        if (c.line != nullptr) {
            EXPECT_TRUE(videos.empty()) << c.name;
            EXPECT_EQ(counters.videoRejected, 1u) << c.name;
            EXPECT_THAT(rig.lastLine(), StartsWith(c.line)) << c.name;
            continue;
        }
        ASSERT_EQ(videos.size(), 1u) << c.name;
        const HubMessageHeader& h = videos[0].header;
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.pitchY, c.pitchY);
        EXPECT_EQ(h.planeVBytes, c.planeV);
        // For the last row this means 700 bytes, not the 640 its planes add up to.
        EXPECT_EQ(h.payloadLength, c.total) << "the whole buffer travels";
        EXPECT_EQ(hub::readText(h.deviceId), "dev-1");
        EXPECT_EQ(hub::readText(h.remoteName), "Phone");
        EXPECT_THAT(rig.lastLine(), StartsWith("video callback index=1 size=16x16 pitches="));
        EXPECT_THAT(rig.lastLine(), HasSubstr("sent=true"));
    }
}

TEST(AirPlayCallbackSlots, FrameLinesOnlyForTheFirstAndOneInThreeHundredOrFiveHundred)
{
    CallbackRig rig;
    std::vector<std::uint8_t> pixels(384, 1);
    AirPlayVideoFrame video{};
    video.width = video.height = video.pitchY = 16;
    video.pitchU = video.pitchV = 8;
    video.planeYBytes = 256;
    video.planeUBytes = video.planeVBytes = 64;
    video.totalBytes = 384;
    video.data = pixels.data();
    // 1764 bytes are 441 samples of two 16-bit channels, or 10 ms at 44100 Hz.
    std::vector<std::uint8_t> pcm(1764, 0);
    AirPlayAudioFrame audio{};
    audio.sampleRate = 44100;
    audio.channels = 2;
    audio.bitsPerSample = 16;
    audio.byteCount = 1764;
    audio.data = pcm.data();
    // Video goes first in each turn, and both kinds share one channel, so the lines come back in
    // calling order: the audio line for 500 falls between the video lines for 300 and 600.
    for (int i = 0; i < 600; ++i) {
        rig.callback.videoFrame(&video, "Phone", "dev-1");
        rig.callback.audioFrame(&audio, "Phone", "dev-1");
    }
    std::vector<std::string> frameLines;
    // Each line is cut at the first space after its index, so "video callback index=300 size=..."
    // becomes "video callback index=300" and the sizes don't matter here. A rejection would not
    // match, since it has the word rejected before index=.
    for (const auto& line : rig.lines())
        if (line.find("callback index=") != std::string::npos)
            frameLines.push_back(line.substr(0, line.find(' ', line.find("index="))));
    EXPECT_THAT(frameLines, ::testing::ElementsAre("video callback index=1", "audio callback index=1",
                                                   "video callback index=300", "audio callback index=500",
                                                   "video callback index=600"));
}

TEST(AirPlayCallbackSlots, AudioFrames)
{
    CallbackRig rig;
    const std::vector<std::uint8_t> pcm = {1, 2, 3, 4};
    AirPlayAudioFrame frame{};
    frame.sampleRate = 48000;
    frame.channels = 2;
    frame.bitsPerSample = 16;
    frame.data = pcm.data();
    // The data pointer is valid and the format is sound, so the zero length alone gets the frame
    // refused.
    frame.byteCount = 0;
    rig.callback.audioFrame(&frame, "Phone", "dev-1");
    rig.callback.audioFrame(&frame, "Phone", "dev-1");
    rig.callback.audioFrame(nullptr, "Phone", "dev-1");
    frame.byteCount = 4;
    // A missing name and device don't hold the frame back. It is the fourth call, and neither the
    // first nor a 500th frame gets its line here, so the log below holds just the three
    // rejections.
    rig.callback.audioFrame(&frame, nullptr, nullptr);
    const auto lines = rig.lines();
    EXPECT_THAT(lines, ::testing::ElementsAre("audio callback rejected index=1 bytes=0 rate=48000 channels=2 bits=16",
                                              "audio callback rejected index=2 bytes=0 rate=48000 channels=2 bits=16",
                                              "audio callback rejected: null frame"));
    const auto audio = rig.messagesOf(HubMessageType::AudioFrame);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].payload, pcm);
    EXPECT_EQ(audio[0].header.sampleRate, 48000u);
    EXPECT_EQ(audio[0].header.channels, 2u);
    EXPECT_EQ(audio[0].header.bitsPerSample, 16u);
    EXPECT_EQ(rig.callback.counters().audio, 4u);
    EXPECT_EQ(rig.callback.counters().audioRejected, 3u);
}

// The finite rows fit gain = (db + 30) / 30, held between 0 and 1: -15 gives 15 / 30 = 0.5, 3
// would give 1.1 and is held at 1, and -144 is held at 0. An infinite or NaN level, or an empty or
// null device, is logged but not sent.
TEST(AirPlayCallbackSlots, StreamVolumeInDecibels)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float db;
        const char* device;
        double gain;
        bool sent;
        const char* words;
    } cases[] = {
        {-144.0f, "dev-1", 0.0, true, "db=-144.000 gain=0.000 valid=true has_device=true sent=true"},
        {-30.0f, "dev-1", 0.0, true, "gain=0.000 valid=true has_device=true sent=true"},
        {-15.0f, "dev-1", 0.5, true, "db=-15.000 gain=0.500 valid=true has_device=true sent=true"},
        {3.0f, "dev-1", 1.0, true, "db=3.000 gain=1.000"},
        {inf, "dev-1", 0.0, false, "gain=0.000 valid=false has_device=true sent=false"},
        {std::nanf(""), "dev-1", 0.0, false, "valid=false has_device=true sent=false"},
        {-10.0f, "", 0.0, false, "valid=true has_device=false sent=false"},
        {-10.0f, nullptr, 0.0, false, "valid=true has_device=false sent=false"},
    };
    for (const auto& c : cases) {
        CallbackRig rig;
        rig.callback.volume(c.db, "Phone", c.device);
        // The same level is reported twice on purpose: a repeat is sent again rather than dropped,
        // and the pair shows how command ids advance.
        rig.callback.volume(c.db, "Phone", c.device);
        const auto volumes = rig.messagesOf(HubMessageType::MediaVolume);
        EXPECT_THAT(rig.lastLine(), HasSubstr(c.words)) << c.db;
        // The sender's name must stay out of the log, whether the volume was sent or not.
        EXPECT_THAT(rig.lastLine(), Not(HasSubstr("Phone")));
        if (!c.sent) {
            EXPECT_TRUE(volumes.empty()) << c.db;
            continue;
        }
        ASSERT_EQ(volumes.size(), 2u);
        EXPECT_EQ(volumes[0].header.flags, 1u);
        // The gains 0, 0.5 and 1 are exact in binary, so widening the field to double loses
        // nothing.
        EXPECT_DOUBLE_EQ(double{volumes[0].header.volume}, c.gain);
        EXPECT_EQ(hub::readText(volumes[0].header.deviceId), c.device);
        EXPECT_EQ(std::uint64_t{volumes[1].header.commandId}, std::uint64_t{volumes[0].header.commandId} + 1);
        // The floor is a millisecond reading less a minute, shifted left by 16 bits; a reading of
        // 100000 asks for an id of at least 40000 * 65536 = 2621440000. The minute allows for time
        // passing between the call and this check.
        EXPECT_GE(std::uint64_t{volumes[0].header.commandId}, static_cast<std::uint64_t>(platform::bootTimeMilliseconds() - 60000) << 16);
    }
}

TEST(AirPlayCallbackSlots, ConnectionsAreSentAndLoggedAsFingerprints)
{
    CallbackRig rig;
    rig.callback.connected("Alice's iPhone", "AA:BB");
    // Null names still produce a command and a log line, so a disconnection is not lost for want
    // of an identity.
    rig.callback.disconnected(nullptr, nullptr);
    const auto commands = rig.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].type(), HubMessageType::ClientConnected);
    EXPECT_EQ(hub::readText(commands[0].header.deviceId), "AA:BB");
    EXPECT_EQ(hub::readText(commands[0].header.remoteName), "Alice's iPhone");
    EXPECT_EQ(commands[1].type(), HubMessageType::ClientDisconnected);
    const auto lines = rig.lines();
    ASSERT_EQ(lines.size(), 2u);
    // MatchesRegex has to match the whole line, so the raw name or id could not appear anywhere in
    // it unnoticed.
    EXPECT_THAT(lines[0], ::testing::MatchesRegex("callback connected remote_fp=anon-[0-9a-f]{24} "
                                                  "device_fp=anon-[0-9a-f]{24} sent=true"));
    EXPECT_THAT(lines[1], HasSubstr("callback disconnected remote_fp=anon-"));
    EXPECT_EQ(rig.callback.counters().connected, 1u);
    EXPECT_EQ(rig.callback.counters().disconnected, 1u);
}

// The six calls end in five lines and two commands. Diagnostics become a line only, a mirror state
// a command only, and device info both. Text that no parser accepts is logged by level, length and
// fingerprint, never by its words.
TEST(AirPlayCallbackSlots, LibraryLogText)
{
    CallbackRig rig;
    rig.callback.log(3, "IPHONE_MIRROR_VIDEO_DIAG 4 1 2 3 -4 5 6");
    rig.callback.log(3, "IPHONE_MIRROR_VIDEO_STATE\tdev-1\t1");
    rig.callback.log(3, "IPHONE_MIRROR_DEVICE_INFO\tdev-1\tiPhone15,3\t17.4");
    // State 3 is out of range, so this falls through to the plain-text path; its 29 bytes are what
    // the third line reports.
    rig.callback.log(3, "IPHONE_MIRROR_VIDEO_STATE\tA\t3");
    rig.callback.log(3, nullptr);
    rig.callback.log(3, "secret sender name");
    const auto lines = rig.lines();
    ASSERT_EQ(lines.size(), 5u);
    // The first number is printed as the event and the other six as its values.
    EXPECT_EQ(lines[0], "video_diag event=4 values=1,2,3,-4,5,6");
    EXPECT_THAT(lines[1], ::testing::MatchesRegex("device metadata device_fp=anon-[0-9a-f]{24} model=iPhone15,3 "
                                                  "os=17.4 sent=true"));
    EXPECT_THAT(lines[2], ::testing::MatchesRegex("airplay level=3 message_bytes=29 message_fp=anon-[0-9a-f]{24}"));
    EXPECT_THAT(lines[3], StartsWith("airplay level=3 message_bytes=6 "));
    for (const auto& line : lines)
        EXPECT_THAT(line, Not(HasSubstr("secret")));
    const auto commands = rig.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].type(), HubMessageType::MirrorState);
    EXPECT_EQ(commands[0].header.flags, 1u);
    EXPECT_EQ(commands[0].header.payloadLength, 0u);
    EXPECT_EQ(commands[1].type(), HubMessageType::DeviceMetadata);
    EXPECT_EQ(hub::readText(commands[1].header.model), "iPhone15,3");
    EXPECT_EQ(hub::readText(commands[1].header.osVersion), "17.4");
    // Only the text that no parser took is counted: the bad state, the null and the sender's name.
    EXPECT_EQ(rig.callback.counters().airplayLogs, 3u);
}

// The first 512 lines at level 5 are written and the 513th is held back. After that level 4 still
// gets through while level 6 does not, which gives 512 + 1 = 513 lines written and 2 suppressed
// out of 515.
TEST(AirPlayCallbackSlots, LibraryChatterIsLimitedBeyondFiveHundredTwelveLines)
{
    CallbackRig rig;
    for (int i = 0; i < 513; ++i) {
        rig.callback.log(5, "chatter");
        // The channel may drop log messages when they pile up, so each one is waited for;
        // otherwise the count below would mix its losses with the callback's own limit.
        ASSERT_TRUE(rig.settle()) << "waited for line " << i << " to be written"; // lines are never lost here
    }
    rig.callback.log(4, "a quieter line");
    rig.callback.log(6, "more chatter");
    const auto& c = rig.callback.counters();
    EXPECT_EQ(c.airplayLogs, 515u);
    EXPECT_EQ(c.suppressedAirplayLogs, 2u);
    const auto lines = rig.lines();
    ASSERT_EQ(lines.size(), 513u);
    EXPECT_THAT(lines.back(), StartsWith("airplay level=4 message_bytes=14 "));
    EXPECT_THAT(rig.callback.callbackSummary(), HasSubstr("airplay_logs=515 suppressed_airplay_logs=2"));
}

} // namespace
} // namespace wireless_host_test
