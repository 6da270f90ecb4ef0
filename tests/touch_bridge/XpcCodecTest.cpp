// The XPC object codec and the RemoteXPC message header: fixed byte forms, round trips of every
// kind of value, and hostile input turned into a failure.
#include "BridgeErrors.h"
#include "remote/XpcCodec.h"
#include "remote/XpcMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace bridge::remote;
using Bytes = std::vector<std::uint8_t>;

// {"a": uint64 1} as the phone writes it.
const Bytes kSmallDictionary = {
    0x42, 0x37, 0x13, 0x42, 0x05, 0x00, 0x00, 0x00, // payload magic, version
    0x00, 0xf0, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, // dictionary, 20 bytes follow
    0x01, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0x00, // one entry, key "a" padded
    0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // uint64 1
    0x00, 0x00, 0x00, 0x00,
};

XpcObject everyKind()
{
    XpcUuid uuid;
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i)
        uuid.bytes[i] = static_cast<std::uint8_t>(i * 17);
    return XpcDictionary{
        {"null", XpcNull{}},
        {"yes", true},
        {"no", false},
        {"negative", std::int64_t{-5}},
        {"big", std::uint64_t{0xfedcba9876543210}},
        {"ratio", 0.25},
        {"when", XpcDate{1700000000123456789}},
        {"odd data", XpcData{1, 2, 3}},
        {"empty data", XpcData{}},
        {"text", "Universal HID"},
        {"", ""},
        {"uuid", uuid},
        {"list", XpcArray{std::int64_t{1}, "two", XpcArray{}, XpcDictionary{}}},
        {"nested", XpcDictionary{{"inner", XpcDictionary{{"key with padding!", std::uint64_t{7}}}}}},
        {"file", XpcFileTransfer{42, {{"s", std::uint64_t{4096}}}}},
    };
}

TEST(XpcCodec, WritesTheFixedByteForm)
{
    EXPECT_EQ(encodeXpcPayload(XpcDictionary{{"a", std::uint64_t{1}}}), kSmallDictionary);
    const XpcObject decoded = decodeXpcPayload(kSmallDictionary);
    const XpcObject* value = decoded.find("a");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->value, XpcObject::Value(std::uint64_t{1}));
}

TEST(XpcCodec, RoundTripsEveryKindOfValueAndKeepsKeyOrder)
{
    const XpcObject original = everyKind();
    const Bytes bytes = encodeXpcPayload(original);
    EXPECT_EQ(bytes.size() % 4, 0u);
    const XpcObject decoded = decodeXpcPayload(bytes);
    EXPECT_EQ(decoded, original);
    const auto& entries = std::get<XpcDictionary>(decoded.value);
    ASSERT_EQ(entries.size(), 15u);
    EXPECT_EQ(entries.front().key, "null");
    EXPECT_EQ(entries.back().key, "file");
}

TEST(XpcCodec, RejectsMalformedInput)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes badMagic = kSmallDictionary;
    badMagic[0] = 0;
    Bytes badVersion = kSmallDictionary;
    badVersion[4] = 4;
    Bytes longLength = kSmallDictionary;
    longLength[12] = 0x40;
    Bytes shortLength = kSmallDictionary;
    shortLength[12] = 0x10;
    Bytes manyEntries = kSmallDictionary;
    manyEntries[16] = 0xff;
    Bytes unknownType = kSmallDictionary;
    unknownType[25] = 0x60; // a pointer: never sent over the wire
    Bytes trailing = kSmallDictionary;
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    Bytes unterminatedKey = kSmallDictionary;
    unterminatedKey[21] = 'b';
    unterminatedKey[22] = 'c';
    unterminatedKey[23] = 'd';
    // A string whose length says 4 but whose last byte is not its terminator.
    Bytes unterminatedString = {0x42, 0x37, 0x13, 0x42, 0x05, 0, 0, 0, 0x00, 0x90, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    Bytes hugeData = {0x42, 0x37, 0x13, 0x42, 0x05, 0, 0, 0, 0x00, 0x80, 0, 0, 0xff, 0xff, 0xff, 0xff};
    Bytes deep = {0x42, 0x37, 0x13, 0x42, 0x05, 0, 0, 0};
    for (int i = 0; i < 100; ++i)
        deep.insert(deep.end(), {0x00, 0xe0, 0, 0, 0xff, 0xff, 0, 0, 1, 0, 0, 0});
    const std::vector<Case> cases = {
        {"empty", {}},
        {"bad magic", badMagic},
        {"bad version", badVersion},
        {"truncated", Bytes(kSmallDictionary.begin(), kSmallDictionary.end() - 3)},
        {"container longer than the input", longLength},
        {"container shorter than its entries", shortLength},
        {"more entries than bytes", manyEntries},
        {"unsupported type", unknownType},
        {"bytes after the object", trailing},
        {"key without terminator", unterminatedKey},
        {"string without terminator", unterminatedString},
        {"data longer than the input", hugeData},
        {"nesting too deep", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            decodeXpcPayload(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.typeName(), "XpcProtocolError");
        }
    }
}

TEST(XpcMessageReader, HandsOutMessagesAsTheyCompleteWhateverTheSplit)
{
    const XpcMessage first{xpc_flags::AlwaysSet | xpc_flags::DataPresent | xpc_flags::WantingReply, 0, everyKind()};
    const XpcMessage empty{xpc_flags::AlwaysSet | xpc_flags::InitHandshake, 1, std::nullopt};
    const XpcMessage third{xpc_flags::AlwaysSet | xpc_flags::DataPresent, 2, XpcDictionary{{"k", "v"}}};
    Bytes stream;
    for (const XpcMessage& message : {first, empty, third}) {
        const Bytes bytes = encodeXpcMessage(message);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{24}, stream.size()}) {
        SCOPED_TRACE(step);
        XpcMessageReader reader;
        std::vector<XpcMessage> read;
        for (std::size_t at = 0; at < stream.size(); at += step) {
            reader.feed(std::span(stream).subspan(at, std::min(step, stream.size() - at)));
            while (auto message = reader.next())
                read.push_back(std::move(*message));
        }
        EXPECT_EQ(read, (std::vector<XpcMessage>{first, empty, third}));
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(XpcMessageReader, RefusesABadHeaderAndAnOversizedPayload)
{
    Bytes header = encodeXpcMessage({xpc_flags::AlwaysSet, 0, std::nullopt});
    Bytes badMagic = header;
    badMagic[3] = 0;
    Bytes oversized = header;
    oversized[8 + 7] = 0x01; // 2^56 bytes announced
    for (const Bytes& bytes : {badMagic, oversized}) {
        XpcMessageReader reader;
        reader.feed(bytes);
        EXPECT_THROW(reader.next(), bridge::BridgeFailure);
    }
}

} // namespace
