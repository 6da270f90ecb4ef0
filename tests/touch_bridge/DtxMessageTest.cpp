// DTX messages: ours read back whole, byte by byte and in fragments, read by a python3 reader
// written from the format's description (struct and plistlib), and broken frames refused.
#include "wda/DtxMessage.h"
#include "wda/KeyedArchive.h"

#include "BridgeErrors.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using bridge::wda::DtxMessage;
using bridge::wda::DtxReader;

std::string archived(const std::string& text)
{
    return plist::serializeBinary(bridge::wda::encodeKeyedArchive(bridge::wda::ArchiveNode::stringValue(text)));
}

DtxMessage call()
{
    DtxMessage message;
    message.identifier = 7;
    message.conversation = 0;
    message.channel = -1;
    message.expectsReply = true;
    message.arguments = {std::int64_t{29}, std::uint32_t{5}, archived("com.example.WebDriverAgentRunner.xctrunner")};
    message.payload = archived("_IDE_initiateControlSessionWithProtocolVersion:");
    return message;
}

TEST(DtxMessage, ReadsBackWholeBytewiseAndFragmented)
{
    const DtxMessage message = call();
    const std::string bytes = bridge::wda::encodeDtx(message);
    DtxReader whole;
    whole.feed(bytes + bytes);
    EXPECT_EQ(whole.next(), message);
    EXPECT_EQ(whole.next(), message);
    EXPECT_EQ(whole.next(), std::nullopt);

    DtxReader bytewise;
    for (const char c : bytes)
        bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.next(), message);

    // Three fragments: the announcing header, then the body in two parts.
    const std::string header = bytes.substr(0, bridge::wda::kDtxHeaderBytes);
    const std::string body = bytes.substr(bridge::wda::kDtxHeaderBytes);
    auto fragment = [&](std::uint16_t index, std::string_view part, bool announce) {
        std::string out = header;
        out[8] = static_cast<char>(index);
        out[10] = 3;
        const std::uint32_t length = announce ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(part.size());
        for (int i = 0; i < 4; ++i)
            out[12 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        return out + (announce ? std::string() : std::string(part));
    };
    DtxReader fragmented;
    fragmented.feed(fragment(0, {}, true) + fragment(1, std::string_view(body).substr(0, 20), false)
                    + fragment(2, std::string_view(body).substr(20), false));
    EXPECT_EQ(fragmented.next(), message);

    DtxMessage reply;
    reply.identifier = 7;
    reply.conversation = 1;
    reply.type = 3;
    DtxReader empty;
    empty.feed(bridge::wda::encodeDtx(reply));
    EXPECT_EQ(empty.next(), reply);
}

TEST(DtxMessage, APythonReaderTakesOurMessage)
{
    const auto python = tavrin::test::findProgram("python3");
    if (!python)
        GTEST_SKIP() << "python3 is not installed";
    tavrin::test::TempDir folder;
    const auto file = folder / "message.dtx";
    std::ofstream(file, std::ios::binary) << bridge::wda::encodeDtx(call());
    const std::string script = R"(
import plistlib, struct, sys
data = open(sys.argv[1], 'rb').read()
magic, size, index, count, length, ident, conv, channel, reply = struct.unpack('<IIHHIIIiI', data[:32])
assert magic == 0x1F3D5B79 and size == 32 and (index, count) == (0, 1) and length == len(data) - 32
kind, aux_len, total = struct.unpack('<IIQ', data[32:48])
aux, payload = data[48:48 + aux_len], data[48 + aux_len:]
assert total == len(aux) + len(payload)
_, entries = struct.unpack('<QQ', aux[:16])
args, at = [], 16
while at < len(aux):
    key, t = struct.unpack('<II', aux[at:at + 8]); at += 8
    if t == 3: args.append(struct.unpack('<I', aux[at:at + 4])[0]); at += 4
    elif t == 4: args.append(struct.unpack('<q', aux[at:at + 8])[0]); at += 8
    else:
        n = struct.unpack('<I', aux[at:at + 4])[0]; at += 4
        a = plistlib.loads(aux[at:at + n]); at += n
        args.append(a['$objects'][a['$top']['root'].data])
a = plistlib.loads(payload)
print(ident, channel, reply, kind, a['$objects'][a['$top']['root'].data], args)
)";
    const auto read = tavrin::test::runChildProgram({python->string(), "-c", script, file.string()}, std::chrono::seconds(60));
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "7 -1 1 2 _IDE_initiateControlSessionWithProtocolVersion: "
                           "[29, 5, 'com.example.WebDriverAgentRunner.xctrunner']\n");
}

TEST(DtxMessage, BrokenFramesAreRefused)
{
    const std::string good = bridge::wda::encodeDtx(call());
    auto changed = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const std::string cases[] = {
        changed(0, 0x00),                         // magic
        changed(8, 0x02),                         // fragment index beyond the count
        changed(10, 0x00),                        // no fragments
        changed(15, 0x7F),                        // length beyond the limit
        changed(32 + 8, 0x01),                    // total length that does not add up
        changed(32 + 16 + 8, 0x00),               // auxiliary length field
        changed(32 + 16 + 16 + 4, 0x09),          // auxiliary kind
        changed(32 + 16 + 16, 0x0B),              // auxiliary key
    };
    for (const std::string& bytes : cases) {
        DtxReader reader;
        EXPECT_THROW(reader.feed(bytes), bridge::BridgeFailure);
    }
}

} // namespace
