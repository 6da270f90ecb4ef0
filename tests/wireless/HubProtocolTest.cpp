/*
 * Pins down the byte layout of the pipe header and the way messages are written, read and checked.
 * Headers are built with makeHeader and setText, turned into bytes by encoded(), and compared at
 * fixed offsets or decoded again. The stream tests run writeMessage, readHeader and readExact over
 * a ScriptedChannel, which keeps the data in memory and notes the size of each request, so a test
 * can see how a transfer was split. One channel's output can serve as another's input for a full
 * round trip.
 */
#include "HubProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Defined in a C source file, so C linkage is needed here; with C++ linkage the linker would look
// for a mangled name and not find it.
extern "C" std::size_t hub_header_size_from_c(void);
extern "C" std::size_t hub_os_version_offset_from_c(void);

namespace {

TEST(HubProtocol, CSeesTheSameLayout)
{
    // If C and C++ padded the struct differently, its size or the offset of this late field would
    // differ from the encoded layout, where osVersion starts at 360 and takes 32 bytes, ending at
    // 392.
    EXPECT_EQ(hub_header_size_from_c(), 392u);
    EXPECT_EQ(hub_os_version_offset_from_c(), 360u);
}

// A channel that records every call's size, moves at most `maxPerCall` bytes per call and can
// be told to fail or report zero after a number of calls.
class ScriptedChannel final : public hub::ByteChannel {
public:
    // Returns 0 once the input is used up, which the reader has to take as the end of the data.
    // The call is noted before the failure check, so a failing call is counted too.
    long readSome(void* data, std::size_t size) override
    {
        readCalls.push_back(size);
        if (failAfterCalls >= 0 && static_cast<long>(readCalls.size()) > failAfterCalls)
            return failWith;
        const std::size_t n = std::min({size, maxPerCall, input.size() - readOffset});
        std::memcpy(data, input.data() + readOffset, n);
        readOffset += n;
        return static_cast<long>(n);
    }
    // Notes the size that was asked for, not the size taken. With maxPerCall at 100, a request for
    // 392 bytes is noted as 392 although only 100 bytes reach the output.
    long writeSome(const void* data, std::size_t size) override
    {
        writeCalls.push_back(size);
        if (failAfterCalls >= 0 && static_cast<long>(writeCalls.size()) > failAfterCalls)
            return failWith;
        const std::size_t n = std::min(size, maxPerCall);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        output.insert(output.end(), bytes, bytes + n);
        return static_cast<long>(n);
    }

    std::size_t maxPerCall = std::numeric_limits<std::size_t>::max();
    // The number of calls that work before failWith is returned: 0 fails the first call, 1 the
    // second, and a negative value turns failing off.
    long failAfterCalls = -1;
    long failWith = 0;
    std::vector<std::uint8_t> input;
    std::size_t readOffset = 0;
    std::vector<std::uint8_t> output;
    std::vector<std::size_t> readCalls;
    std::vector<std::size_t> writeCalls;
};

// Copies the bytes out because offsets such as 60 and 68 are not aligned for 8-byte values. The
// result follows the machine's byte order, and there is no bounds check, so offset plus the size
// of T must stay within the vector.
template <typename T>
T fieldAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::vector<std::uint8_t> encoded(const HubMessageHeader& header)
{
    std::vector<std::uint8_t> bytes(hub::kHeaderSize);
    hub::encodeHeader(header, std::span<std::uint8_t, hub::kHeaderSize>(bytes.data(), hub::kHeaderSize));
    return bytes;
}

TEST(HubProtocol, EncodesEveryFieldLittleEndianAtItsOffset)
{
    // The test values differ from field to field and, in the 32-bit ones, from byte to byte, so
    // swapped fields or a wrong byte order show up. The length 0x01020304 must put 0x04 at byte 8
    // and 0x01 at byte 11.
    HubMessageHeader header = hub::makeHeader(HubMessageType::VideoFrame, 0x01020304);
    header.width = 0x11121314;
    header.height = 0x21222324;
    header.pitchY = 0x31323334;
    header.pitchU = 0x41424344;
    header.pitchV = 0x51525354;
    header.planeYBytes = 0x61626364;
    header.planeUBytes = 0x71727374;
    header.planeVBytes = 0x81828384;
    header.sampleRate = 48000;
    header.channels = 2;
    header.bitsPerSample = 16;
    header.sequence = 0x0102030405060708ULL;
    header.commandId = 0x1112131415161718ULL;
    header.duration = 12.5;
    header.position = -3.25;
    header.rate = 1.0;
    header.volume = 0.75;
    header.flags = 0x302;
    hub::setText(header.deviceId, "device");
    hub::setText(header.remoteName, "name");
    hub::setText(header.model, "iPhone15,2");
    hub::setText(header.osVersion, "17.4");

    const auto bytes = encoded(header);
    ASSERT_EQ(bytes.size(), 392u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IMAP");
    EXPECT_EQ(bytes[4], 8);
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(bytes[6], 4);
    EXPECT_EQ(bytes[8], 0x04);
    EXPECT_EQ(bytes[11], 0x01);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 12), 0x11121314u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 16), 0x21222324u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 20), 0x31323334u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 24), 0x41424344u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 28), 0x51525354u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 32), 0x61626364u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 36), 0x71727374u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 40), 0x81828384u);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 44), 48000u);
    EXPECT_EQ(fieldAt<std::uint16_t>(bytes, 48), 2u);
    EXPECT_EQ(fieldAt<std::uint16_t>(bytes, 50), 16u);
    EXPECT_EQ(bytes[52], 0x08); // the unaligned 64-bit sequence, lowest byte first
    EXPECT_EQ(bytes[59], 0x01);
    EXPECT_EQ(fieldAt<std::uint64_t>(bytes, 60), 0x1112131415161718ULL);
    EXPECT_EQ(fieldAt<double>(bytes, 68), 12.5);
    EXPECT_EQ(fieldAt<double>(bytes, 76), -3.25);
    EXPECT_EQ(fieldAt<double>(bytes, 84), 1.0);
    EXPECT_EQ(fieldAt<double>(bytes, 92), 0.75);
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 100), 0x302u);
    // Building the string from a bare pointer stops at the first NUL, so this also shows that the
    // text is terminated inside the header.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 104)), "device");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 168)), "name");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 296)), "iPhone15,2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 360)), "17.4");

    const HubMessageHeader back = hub::decodeHeader(std::span<const std::uint8_t, hub::kHeaderSize>(bytes.data(), 392));
    // Compares the whole struct, including the unused tails of the text arrays, so decoding has to
    // restore those bytes as well as the visible text.
    EXPECT_EQ(std::memcmp(&back, &header, sizeof header), 0);
}

TEST(HubProtocol, FreshHeaderIsZeroButMagicVersionTypeAndLength)
{
    const auto bytes = encoded(hub::makeHeader(HubMessageType::PlaybackState));
    // Stored lowest byte first, 0x50414D49 becomes 49 4D 41 50, which reads as "IMAP" in the pipe.
    EXPECT_EQ(fieldAt<std::uint32_t>(bytes, 0), 0x50414D49u);
    EXPECT_EQ(fieldAt<std::uint16_t>(bytes, 6), 10u);
    // The range starts at byte 8, the payload length, because makeHeader was called without one
    // and must then leave it at zero.
    EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(HubProtocol, TextFieldsFilledToTheirLimitsKeepTheLastByteForTheNul)
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::DeviceMetadata);
    const std::string longText(300, 'x');
    hub::setText(header.deviceId, longText);
    hub::setText(header.remoteName, longText);
    hub::setText(header.model, longText);
    hub::setText(header.osVersion, longText);
    // A text of 300 characters is cut to the array size less one: 63 of 64, 127 of 128, 31 of 32.
    EXPECT_EQ(hub::readText(header.deviceId).size(), 63u);
    EXPECT_EQ(hub::readText(header.remoteName).size(), 127u);
    EXPECT_EQ(hub::readText(header.model).size(), 63u);
    EXPECT_EQ(hub::readText(header.osVersion).size(), 31u);
    EXPECT_EQ(header.deviceId[63], '\0');
    EXPECT_EQ(header.remoteName[127], '\0');
    EXPECT_EQ(header.osVersion[31], '\0');

    hub::setText(header.model, "ab"); // a shorter text leaves no trace of the longer one
    EXPECT_TRUE(std::all_of(header.model + 2, header.model + 64, [](char c) { return c == 0; }));
}

TEST(HubProtocol, UnterminatedTextFieldIsReadAsTheWholeArray)
{
    // A header that arrives through the pipe need not have been filled by setText, so readText
    // must stop at the end of the array when it finds no NUL.
    HubMessageHeader header = hub::makeHeader(HubMessageType::ClientConnected);
    std::memset(header.deviceId, 'A', sizeof header.deviceId);
    std::memset(header.remoteName, 'B', sizeof header.remoteName);
    EXPECT_EQ(hub::readText(header.deviceId), std::string(64, 'A'));
    EXPECT_EQ(hub::readText(header.remoteName), std::string(128, 'B'));
}

// One header and the verdict expected from each of the two checks. The verdicts are separate
// because the host and the hub may send different types.
struct HeaderCase {
    const char* name;
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t type;
    std::uint32_t payloadLength;
    bool fromHostAccepted;
    bool fromHubAccepted;
};

class HeaderChecks : public ::testing::TestWithParam<HeaderCase> {};

// Magic and version are overwritten after makeHeader, which fills in valid ones, so that a case
// can spoil either of them.
TEST_P(HeaderChecks, EachSideAcceptsOnlyWhatItsPeerMaySend)
{
    const HeaderCase& c = GetParam();
    HubMessageHeader header = hub::makeHeader(static_cast<HubMessageType>(c.type), c.payloadLength);
    header.magic = c.magic;
    header.version = c.version;
    EXPECT_EQ(hub::isAcceptableHeaderFromHost(header), c.fromHostAccepted);
    EXPECT_EQ(hub::isAcceptableHeaderFromHub(header), c.fromHubAccepted);
}

// 67108864 is 64 * 1024 * 1024, the largest length accepted, and one byte more is refused. From
// the host, types 0 and 18 still pass here, because that check leaves unknown types to the message
// dispatch. From the hub, types 10 and 14 pass, but only without a payload.
INSTANTIATE_TEST_SUITE_P(HubProtocol, HeaderChecks, ::testing::Values(
    HeaderCase{"ready", 0x50414D49, 8, 1, 0, true, false},
    HeaderCase{"largest_payload", 0x50414D49, 8, 4, 67108864, true, false},
    HeaderCase{"payload_above_64MiB", 0x50414D49, 8, 4, 67108865, false, false},
    HeaderCase{"payload_max_u32", 0x50414D49, 8, 4, 0xFFFFFFFF, false, false},
    HeaderCase{"version_7", 0x50414D49, 7, 1, 0, false, false},
    HeaderCase{"version_9", 0x50414D49, 9, 10, 0, false, false},
    HeaderCase{"magic_byte_swapped", 0x494D4150, 8, 1, 0, false, false},
    HeaderCase{"magic_zero", 0, 8, 10, 0, false, false},
    HeaderCase{"playback_state", 0x50414D49, 8, 10, 0, true, true},
    HeaderCase{"stop_request", 0x50414D49, 8, 14, 0, true, true},
    HeaderCase{"playback_state_with_payload", 0x50414D49, 8, 10, 1, true, false},
    HeaderCase{"type_0", 0x50414D49, 8, 0, 0, true, false},
    HeaderCase{"type_18", 0x50414D49, 8, 18, 0, true, false},
    HeaderCase{"media_play_to_host", 0x50414D49, 8, 8, 0, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HubProtocol, LargeFrameIsWrittenAsHeaderThenPayloadInPiecesOfAtMostOneMebibyte)
{
    ScriptedChannel channel;
    std::vector<std::uint8_t> payload(2000000);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    const HubMessageHeader header = hub::makeHeader(HubMessageType::VideoFrame, 2000000);
    ASSERT_TRUE(hub::writeMessage(channel, header, payload));
    // The header goes out in a call of its own. The payload follows as 1048576 bytes and then the
    // remaining 2000000 - 1048576 = 951424.
    EXPECT_EQ(channel.writeCalls, (std::vector<std::size_t>{392, 1048576, 951424}));
    ASSERT_EQ(channel.output.size(), 392u + 2000000u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), channel.output.begin() + 392));
}

TEST(HubProtocol, ShortWritesContinueWithTheRemainder)
{
    ScriptedChannel channel;
    channel.maxPerCall = 100;
    ASSERT_TRUE(hub::writeMessage(channel, hub::makeHeader(HubMessageType::Ready)));
    // Each request asks for all that is left: after 100 bytes of 392 have gone, 292 remain, then
    // 192, then 92, which fits in one call.
    EXPECT_EQ(channel.writeCalls, (std::vector<std::size_t>{392, 292, 192, 92}));
    EXPECT_EQ(channel.output.size(), 392u);
}

// The first call takes 200 bytes and the second returns 0 or -1. Zero has to end the write as
// well, since a loop that merely went on with the remainder would never finish.
TEST(HubProtocol, WriteOfZeroBytesOrAFailureIsABrokenPipe)
{
    for (long result : {0L, -1L}) {
        ScriptedChannel channel;
        channel.maxPerCall = 200;
        channel.failAfterCalls = 1;
        channel.failWith = result;
        EXPECT_FALSE(hub::writeMessage(channel, hub::makeHeader(HubMessageType::Ready)));
        EXPECT_EQ(channel.writeCalls.size(), 2u); // no retry after the failed call
    }
}

// The check comes before the first byte is sent. A reader trusts the length in the header to find
// the next message, so a header claiming 11 bytes before a payload of 10 would shift all that
// follows.
TEST(HubProtocol, PayloadLengthThatDisagreesWithThePayloadIsNotWritten)
{
    ScriptedChannel channel;
    const std::vector<std::uint8_t> payload(10);
    EXPECT_FALSE(hub::writeMessage(channel, hub::makeHeader(HubMessageType::HostLog, 11), payload));
    EXPECT_FALSE(hub::writeMessage(channel, hub::makeHeader(HubMessageType::HostLog, 0), payload));
    EXPECT_TRUE(channel.writeCalls.empty());
}

TEST(HubProtocol, ReaderContinuesAfterShortReadsAndAsksForAtMostOneMebibyte)
{
    ScriptedChannel writer;
    std::vector<std::uint8_t> payload(1500000, 0x5A);
    HubMessageHeader header = hub::makeHeader(HubMessageType::AudioFrame, 1500000);
    hub::setText(header.deviceId, "abc");
    ASSERT_TRUE(hub::writeMessage(writer, header, payload));

    ScriptedChannel reader;
    reader.input = writer.output;
    reader.maxPerCall = 50;
    HubMessageHeader read{};
    ASSERT_TRUE(hub::readHeader(reader, read));
    // Seven reads of 50 give 350 bytes, and the eighth brings the last 42.
    EXPECT_EQ(reader.readCalls.size(), 8u); // 392 bytes in pieces of 50
    EXPECT_EQ(hub::readText(read.deviceId), "abc");

    reader.maxPerCall = std::numeric_limits<std::size_t>::max();
    // Drops the header's eight calls so that the list below holds the payload reads alone.
    reader.readCalls.clear();
    // readExact fills exactly the span it is given, so the buffer is sized from the decoded header
    // first.
    std::vector<std::uint8_t> back(read.payloadLength);
    ASSERT_TRUE(hub::readExact(reader, back));
    EXPECT_EQ(reader.readCalls, (std::vector<std::size_t>{1048576, 451424}));
    EXPECT_EQ(back, payload);
}

TEST(HubProtocol, ReadEndsAtEndOfDataOrFailure)
{
    ScriptedChannel truncated;
    // One byte short of a header: the first read brings 391 bytes and the next returns 0, so
    // readHeader must fail rather than accept a partial header.
    truncated.input.assign(391, 0);
    HubMessageHeader header{};
    EXPECT_FALSE(hub::readHeader(truncated, header));

    ScriptedChannel failing;
    failing.input.assign(392, 0);
    failing.failAfterCalls = 0;
    failing.failWith = -1;
    EXPECT_FALSE(hub::readHeader(failing, header));
}

TEST(HubProtocol, HostileHeaderBytesDecodeWithoutHarmAndAreRefused)
{
    std::vector<std::uint8_t> bytes(392);
    // A fixed start value makes the byte stream the same on each run, so a failing round can be
    // repeated.
    std::uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        for (auto& b : bytes) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after a short
            // period.
            b = static_cast<std::uint8_t>(state >> 24);
        }
        const HubMessageHeader header = hub::decodeHeader(std::span<const std::uint8_t, 392>(bytes.data(), 392));
        // Random bytes may leave the 128-byte array without a NUL, so the full 128 is allowed
        // here, not just 127.
        EXPECT_LE(hub::readText(header.remoteName).size(), 128u);
        EXPECT_FALSE(hub::isAcceptableHeaderFromHub(header));
    }
}

} // namespace
