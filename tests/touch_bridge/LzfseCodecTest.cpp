// The LZFSE codec: streams built by hand from the format's rules (stored, LZVN with every opcode
// kind, entropy-coded blocks with packed and plain tables), corrupt and truncated input, and
// streams of the encoder round-tripped in every form it writes.
#include "lzfse/FseTables.h"
#include "lzfse/Lzfse.h"
#include "lzfse/LzfseError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t Limit = 1 << 24;

Bytes text(std::string_view value)
{
    return Bytes(value.begin(), value.end());
}

void le(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes endOfStream()
{
    return text("bvx$");
}

Bytes stored(std::string_view data)
{
    Bytes out = text("bvx-");
    le(out, data.size(), 4);
    return out + text(data);
}

Bytes lzvnBlock(std::uint32_t raw, const Bytes& payload)
{
    Bytes out = text("bvxn");
    le(out, raw, 4);
    le(out, payload.size(), 4);
    return out + payload;
}

const Bytes LzvnEnd = {0x06, 0, 0, 0, 0, 0, 0, 0};

// Every opcode kind once: a short-distance match with two literals, a no-op, a short and a long
// repeat match, a long literal run, a long-distance and a medium-distance match, and a
// previous-distance match with one literal.
Bytes everyOpcode()
{
    return Bytes{0x88, 0x02, 'x', 'y', 0x0E, 0xF2, 0xE0, 0x00} + text("0123456789abcdef") +
           Bytes{0x07, 0x10, 0x00, 0xA0, 0x22, 0x00, 0xF0, 0x00, 0x46, 'Z'} + LzvnEnd;
}
const std::string EveryOpcodeText = "xyxyxyxy0123456789abcdef012bcdef012bcdef012bcdefZ12b";

// The frequency tables packed the way the format's prefix code writes them: 0 on two bits,
// values from 24 up on fourteen.
Bytes packedTables(const std::vector<std::pair<std::size_t, std::uint32_t>>& nonzero)
{
    std::vector<bool> bits;
    const auto push = [&bits](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bits.push_back(((value >> i) & 1U) != 0);
    };
    for (std::size_t i = 0; i < 360; ++i) {
        std::uint32_t value = 0;
        for (const auto& [index, freq] : nonzero)
            if (index == i)
                value = freq;
        if (value == 0)
            push(0, 2);
        else
            push(15U | ((value - 24) << 4), 14);
    }
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (1U << (i % 8)));
    return out;
}

// "abba" six times in one entropy-coded block: literals 'a' and 'b' with half the states each
// (one bit per literal, the four interleaved streams starting at 0, 512, 512, 0), and one
// triple L = 4, M = 20 (class 16, extra bits 100), D = 4 (class 4, extra bit 0).
constexpr std::size_t LClass4 = 4, MClass16 = 20 + 16, DClass4 = 40 + 4, LiteralA = 104 + 'a', LiteralB = 104 + 'b';
struct AbbaBlock {
    std::uint32_t raw = 24;
    std::uint32_t literalBits = 4;   // of its one byte
    std::uint32_t lState = 0;
    std::uint32_t lmdByte = 0x08;    // M's three bits over D's one
    std::vector<std::pair<std::size_t, std::uint32_t>> freq = {
        {LClass4, 64}, {MClass16, 64}, {DClass4, 256}, {LiteralA, 512}, {LiteralB, 512}};
    std::uint8_t literalByte = 0x00;
};

Bytes v2Block(const AbbaBlock& block)
{
    const Bytes tables = packedTables(block.freq);
    Bytes out = text("bvx2");
    le(out, block.raw, 4);
    le(out, 4 | (1ULL << 20) | (1ULL << 40) | (std::uint64_t{block.literalBits - 8 + 7} << 60), 8);
    le(out, 0 | (512ULL << 10) | (512ULL << 20) | (0ULL << 30) | (1ULL << 40) | (3ULL << 60), 8);
    le(out, (32 + tables.size()) | (std::uint64_t{block.lState} << 32), 8);
    return out + tables + Bytes{block.literalByte, static_cast<std::uint8_t>(block.lmdByte)};
}

Bytes v1Block()
{
    Bytes out = text("bvx1");
    for (const std::uint32_t value : {24U, 2U, 4U, 1U, 1U, 1U})
        le(out, value, 4);
    le(out, static_cast<std::uint32_t>(-4), 4);
    for (const std::uint16_t state : {0, 512, 512, 0})
        le(out, state, 2);
    le(out, static_cast<std::uint32_t>(-4), 4);
    le(out, 0, 6);
    std::vector<std::uint16_t> freq(360, 0);
    for (const auto& [index, value] : AbbaBlock{}.freq)
        freq[index] = static_cast<std::uint16_t>(value);
    for (const std::uint16_t value : freq)
        le(out, value, 2);
    le(out, 0, 2);
    return out + Bytes{0x00, 0x08};
}

std::string decodedText(const Bytes& stream, std::size_t limit = Limit)
{
    const Bytes out = lzfse::decode(stream, limit);
    return std::string(out.begin(), out.end());
}

TEST(LzfseCodec, DecodesStreamsBuiltByHand)
{
    const std::string abba = "abbaabbaabbaabbaabbaabba";
    const struct {
        const char* name;
        Bytes stream;
        std::string expected;
    } cases[] = {
        {"end of stream only", endOfStream(), ""},
        {"stored blocks", stored("hello, ") + stored("") + stored("world") + endOfStream(), "hello, world"},
        {"LZVN, a literal run and an overlapping match", lzvnBlock(12, Bytes{0xE3, 'a', 'b', 'c', 0x30, 0x03} + LzvnEnd) + endOfStream(),
         "abcabcabcabc"},
        {"LZVN, every opcode kind", lzvnBlock(52, everyOpcode()) + endOfStream(), EveryOpcodeText},
        {"entropy-coded, packed tables", v2Block({}) + endOfStream(), abba},
        {"entropy-coded, plain tables", v1Block() + endOfStream(), abba},
        {"a match reaching into the previous block", stored("ab") + lzvnBlock(4, Bytes{0x08, 0x02} + LzvnEnd) + endOfStream(),
         "ababab"},
        {"bytes after the end are not read", endOfStream() + text("trailing"), ""},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(decodedText(c.stream), c.expected) << c.name;
        } catch (const lzfse::LzfseError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(LzfseCodec, CorruptStreamsFailWithTheirReason)
{
    AbbaBlock strayBits;
    strayBits.literalByte = 0x80; // a bit above the four the header counts
    AbbaBlock shortLmd;
    shortLmd.lmdByte = 0x00;
    shortLmd.freq[2] = {DClass4 + 4, 256}; // D of class 8 needs two extra bits the stream lacks
    AbbaBlock overfull;
    overfull.freq[3] = {LiteralA, 513};
    AbbaBlock badState;
    badState.lState = 64;
    AbbaBlock longer;
    longer.raw = 23;
    const struct {
        const char* name;
        Bytes stream;
        std::string reason;
    } cases[] = {
        {"empty input", {}, "without its end-of-stream block"},
        {"no end-of-stream block", stored("abc"), "without its end-of-stream block"},
        {"a stored block cut short", text("bvx-") + Bytes{10, 0, 0, 0} + text("abc"), "truncated"},
        {"an unknown block", text("bvx?") + endOfStream(), "unknown block"},
        {"an undefined LZVN opcode", lzvnBlock(1, Bytes{0x70} + LzvnEnd) + endOfStream(), "undefined opcode"},
        {"an LZVN match before the output", lzvnBlock(3, Bytes{0x00, 0x05} + LzvnEnd) + endOfStream(), "before the start"},
        {"a repeat match with no distance yet", lzvnBlock(3, Bytes{0xF3} + LzvnEnd) + endOfStream(), "before the start"},
        {"LZVN without its end opcode", lzvnBlock(3, Bytes{0xE3, 'a', 'b', 'c'}) + endOfStream(), "end-of-stream opcode"},
        {"LZVN end opcode cut short", lzvnBlock(3, Bytes{0xE3, 'a', 'b', 'c', 0x06, 0}) + endOfStream(), "truncated"},
        {"LZVN literals past the payload", lzvnBlock(5, Bytes{0xE5, 'a', 'b'}) + endOfStream(), "truncated"},
        {"LZVN yielding less than declared", lzvnBlock(13, Bytes{0xE3, 'a', 'b', 'c', 0x30, 0x03} + LzvnEnd) + endOfStream(),
         "another size"},
        {"LZVN yielding more than declared", lzvnBlock(11, Bytes{0xE3, 'a', 'b', 'c', 0x30, 0x03} + LzvnEnd) + endOfStream(),
         "more than it declares"},
        {"stray bits past a bit stream's end", v2Block(strayBits) + endOfStream(), "stray bits"},
        {"a triple that reads past its stream", v2Block(shortLmd) + endOfStream(), "ends before its symbols"},
        {"frequencies over the states", v2Block(overfull) + endOfStream(), "more than its states"},
        {"a coder state out of range", v2Block(badState) + endOfStream(), "out of range"},
        {"an entropy block yielding more than declared", v2Block(longer) + endOfStream(), "more than it declares"},
    };
    for (const auto& c : cases) {
        try {
            (void)lzfse::decode(c.stream, Limit);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const lzfse::LzfseError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

// Every cut of every valid stream fails cleanly (AddressSanitizer watches the reads in the
// sanitizer run), and so does every single flipped byte that does not happen to stay valid.
TEST(LzfseCodec, TruncatedAndDamagedStreamsNeverReadOutOfBounds)
{
    const Bytes streams[] = {stored("hello") + endOfStream(), lzvnBlock(52, everyOpcode()) + endOfStream(),
                             v2Block({}) + endOfStream(), v1Block() + endOfStream()};
    for (const Bytes& stream : streams) {
        for (std::size_t cut = 0; cut < stream.size(); ++cut)
            EXPECT_THROW((void)lzfse::decode(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)), Limit),
                         lzfse::LzfseError)
                << "cut at " << cut;
        for (std::size_t at = 0; at < stream.size(); ++at) {
            Bytes damaged = stream;
            damaged[at] ^= 0x5A;
            try {
                (void)lzfse::decode(damaged, Limit);
            } catch (const lzfse::LzfseError&) {
            }
        }
    }
}

TEST(LzfseCodec, TheOutputLimitHolds)
{
    const Bytes stream = stored("0123456789") + endOfStream();
    EXPECT_EQ(decodedText(stream, 10), "0123456789");
    try {
        (void)lzfse::decode(stream, 9);
        ADD_FAILURE() << "decoded past the limit";
    } catch (const lzfse::LzfseError& error) {
        EXPECT_NE(std::string(error.what()).find("limit of 9 bytes"), std::string::npos) << error.what();
    }
    // A block may not even claim more than the limit allows, whatever its payload.
    EXPECT_THROW((void)lzfse::decode(lzvnBlock(0xFFFFFFFF, LzvnEnd) + endOfStream(), 1 << 20), lzfse::LzfseError);
}

TEST(LzfseCodec, PackedFrequenciesReadEveryCodeLength)
{
    // 0, 1, 2, 3 on two and three bits, 4 and 7 on five, 8 and 23 on eight, 24 and 1047 on
    // fourteen, written least significant bit first.
    const std::vector<std::uint16_t> values = {0, 1, 2, 3, 4, 7, 8, 23, 24, 1047};
    lzfse::ForwardBitWriter writer;
    for (const std::uint16_t value : values)
        lzfse::writePackedFrequency(writer, value);
    int finalBits = 0;
    const Bytes bytes = writer.finish(finalBits);
    EXPECT_EQ(bytes, (Bytes{0x98, 0x8E, 0x7D, 0x70, 0xFF, 0x00, 0xFC, 0xFF}));
    EXPECT_EQ(lzfse::readPackedFrequencies(bytes, values.size()), values);
    EXPECT_THROW((void)lzfse::readPackedFrequencies(Bytes(bytes.begin(), bytes.end() - 1), values.size()), lzfse::LzfseError);
    EXPECT_THROW((void)lzfse::readPackedFrequencies(bytes + Bytes{0}, values.size()), lzfse::LzfseError);
}

Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(random());
    return out;
}

Bytes wordSoup(std::size_t size)
{
    const char* words[] = {"touch ", "bridge ", "phone ", "screen ", "stream ", "mirror ", "lockdown ", "pair "};
    std::mt19937 random(7);
    std::string out;
    while (out.size() < size)
        out += words[random() % 8];
    return text(out);
}

TEST(LzfseCodec, EncodedStreamsRoundTripInEveryForm)
{
    const Bytes phrase = text("a phrase that comes back only once, far behind its first place");
    const struct {
        const char* name;
        Bytes input;
        std::string form;
    } cases[] = {
        {"empty", {}, "bvx-"},
        {"one byte", text("x"), "bvx-"},
        {"a short text", text("the phone, the phone, the phone, the phone, the phone and the bridge, the bridge"), "bvxn"},
        {"a text past the LZVN size", wordSoup(6000), "bvx2"},
        {"noise", randomBytes(10000, 1), "bvx-"},
        {"a long run of one byte", Bytes(100000, 0), "bvx2"},
        {"a literal run longer than a block's share", randomBytes(30000, 3) + wordSoup(30000), "bvx2"},
        {"a match farther back than LZVN reaches", phrase + Bytes(100000, 0) + phrase, "bvx2"},
        {"more triples than one block holds", wordSoup(400000), "bvx2"},
    };
    for (const auto& c : cases) {
        const Bytes stream = lzfse::encode(c.input);
        ASSERT_GE(stream.size(), 4U) << c.name;
        EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), c.form) << c.name;
        try {
            EXPECT_TRUE(lzfse::decode(stream, c.input.size()) == c.input) << c.name;
        } catch (const lzfse::LzfseError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
        if (c.form != "bvx-") {
            EXPECT_LT(stream.size(), c.input.size()) << c.name;
        }
    }
}

} // namespace
