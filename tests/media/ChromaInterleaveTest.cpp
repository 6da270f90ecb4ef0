// The chroma interleave of every vector level against the plain byte order, on lengths that
// leave every kind of tail.
#include "media/ChromaInterleave.h"
#include "media/SimdLevel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Undoes the forced level in a destructor, because a failing ASSERT returns from the test at once
// and a plain call at the end would be skipped. The forced level would otherwise stay in place for
// later tests.
struct LevelRestorer {
    ~LevelRestorer() { media::resetSimdLevel(); }
};

TEST(ChromaInterleave, EveryLevelGivesThePairsInPictureOrder)
{
    LevelRestorer restore;
    for (const auto level : {media::SimdLevel::Sse2, media::SimdLevel::Avx2}) {
        if (!media::forceSimdLevel(level))
            continue; // the processor lacks this level
        // The counts lie on and around multiples of 8, 16 and 32, so blocks come out empty, exact,
        // one short and one over. 585 is 18 * 32 + 9, a long row with an odd tail.
        for (const uint32_t count : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 585u, 1280u}) {
            // Two bytes per sample, because the same buffers serve as 16-bit words further down.
            // The 8-bit pass reads the first half.
            std::vector<uint8_t> cb(2 * size_t(count)), cr(2 * size_t(count));
            for (size_t i = 0; i < cb.size(); ++i)
                cb[i] = uint8_t(i * 7 + 1), cr[i] = uint8_t(i * 13 + 5);
            // The extra last byte is a guard: it must still be 0xEE afterwards. It also keeps
            // back() valid when count is 0.
            std::vector<uint8_t> bytes(2 * size_t(count) + 1, 0xEE);
            media::interleaveChroma8(cb.data(), cr.data(), bytes.data(), count);
            for (uint32_t x = 0; x < count; ++x) {
                ASSERT_EQ(bytes[2 * x], cb[x]) << int(level) << " count " << count << " at " << x;
                ASSERT_EQ(bytes[2 * x + 1], cr[x]) << int(level) << " count " << count << " at " << x;
            }
            EXPECT_EQ(bytes.back(), 0xEE) << "wrote past the row";

            // Ten-bit words (two bytes, little-endian) moved to the high bits.
            for (size_t i = 0; i < cb.size(); i += 2)
                cb[i + 1] &= 0x03, cr[i + 1] &= 0x03;
            std::vector<uint8_t> words(4 * size_t(count) + 1, 0xEE);
            // A shift of 6 puts ten bits at the top of sixteen. The first Cb word is 0x0001 and
            // becomes 64; the first Cr word is 0x0205, or 517, and becomes 33088.
            media::interleaveChroma16(cb.data(), cr.data(), words.data(), count, 6);
            for (uint32_t x = 0; x < count; ++x) {
                // Puts the word together from bytes, so the check depends neither on alignment nor
                // on the vector code being tested.
                const auto word = [](const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); };
                ASSERT_EQ(word(&words[4 * x]), uint16_t(word(&cb[2 * x]) << 6)) << int(level) << " at " << x;
                ASSERT_EQ(word(&words[4 * x + 2]), uint16_t(word(&cr[2 * x]) << 6)) << int(level) << " at " << x;
            }
            EXPECT_EQ(words.back(), 0xEE) << "wrote past the row";
        }
    }
}

} // namespace
