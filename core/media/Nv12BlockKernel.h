#pragma once
// The unscaled converting NV12 copy of 8-bit SDR pictures in single precision, eight pixels of
// two rows (four blocks) a step with AVX2, four (two blocks) with SSE2. Each output byte is the rule's whenever the single-
// precision value lies more than nv12KernelMargin from a rounding boundary: the rule's double
// value and this one differ by less than 3e-4 of a byte (each of R, G and B by less than 5e-7;
// a luma byte weighs them by 255 in all, a chroma byte by under 64 a pixel over four pixels;
// the sums' own rounding adds under 1e-4), under a third of the margin. A block with any value
// inside the margin is reported back and converted by the rule itself.
#include "media/ColorConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace media {

inline constexpr float nv12KernelMargin = 1.0f / 1024.0f;

// The rule's constants in single precision, in units that give output bytes directly.
struct Nv12KernelCoefficients {
    uint8_t lumaFloor; // 16 when samples below it count as 16, else 0
    float lumaStep;    // R, G and B units per luma step above the floor
    float crToR, cbToG, crToG, cbToB; // R, G, B units per chroma step from 128
    float lumaWeight[3];              // output luma bytes per unit of R, G, B
    float cbWeight[3], crWeight[3];   // output chroma bytes per unit of one pixel's R, G, B

    explicit Nv12KernelCoefficients(const YcbcrCoefficients& k);
};

struct Nv12BlockRows {
    const uint8_t* top;
    const uint8_t* bottom;
    const uint8_t* cbCr;
    uint8_t* outTop;
    uint8_t* outBottom;
    uint8_t* outCbCr;
    uint32_t width; // even
    // How far above lies the row pair converted before this one, whose output is final (the
    // block path finishes each pair before the next); zero for the first pair.
    size_t sourceStride = 0, outputStride = 0;
};

// Screen content is mostly flat, so most groups of pixels repeat the group to their left or the
// one two rows above. Such a group's output is the other's, copied: the same samples give the
// same bytes, which needs no argument about rounding. `Word` holds one group's pixels of a row.
template <typename Word>
class Nv12RepeatedGroups {
public:
    // The pointers are copied so that the output stores, which could alias a record, do not
    // make the compiler read them again for every group.
    explicit Nv12RepeatedGroups(const Nv12BlockRows& rows)
        : top_(rows.top), bottom_(rows.bottom), cbCr_(rows.cbCr), outTop_(rows.outTop), outBottom_(rows.outBottom),
          outCbCr_(rows.outCbCr), sourceStride_(rows.sourceStride), outputStride_(rows.outputStride)
    {
    }

    // Writes the group at pixel column x when it repeats one whose output is known.
    [[gnu::always_inline]] bool copied(uint32_t x)
    {
        current_ = {load(top_ + x), load(bottom_ + x), load(cbCr_ + x)};
        if (leftIsWhole_ && current_ == left_) {
            store(x, leftOutput_);
            return true;
        }
        if (sourceStride_ == 0)
            return false;
        const size_t s = sourceStride_, o = outputStride_;
        if (!(current_ == Group{load(top_ + x - 2 * s), load(bottom_ + x - 2 * s), load(cbCr_ + x - s)}))
            return false;
        const Group above{load(outTop_ + x - 2 * o), load(outBottom_ + x - 2 * o), load(outCbCr_ + x - o)};
        store(x, above);
        remember(above);
        return true;
    }

    // After the kernel converted the group at x; `whole` when it left none of its blocks unsure.
    [[gnu::always_inline]] void converted(uint32_t x, bool whole)
    {
        leftIsWhole_ = whole;
        if (whole)
            remember({load(outTop_ + x), load(outBottom_ + x), load(outCbCr_ + x)});
    }

private:
    struct Group {
        Word top, bottom, cbCr;
        bool operator==(const Group&) const = default;
    };

    [[gnu::always_inline]] static Word load(const uint8_t* at)
    {
        Word word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }

    [[gnu::always_inline]] void store(uint32_t x, const Group& output) const
    {
        std::memcpy(outTop_ + x, &output.top, sizeof(Word));
        std::memcpy(outBottom_ + x, &output.bottom, sizeof(Word));
        std::memcpy(outCbCr_ + x, &output.cbCr, sizeof(Word));
    }

    [[gnu::always_inline]] void remember(const Group& output)
    {
        left_ = current_;
        leftOutput_ = output;
        leftIsWhole_ = true;
    }

    const uint8_t *top_, *bottom_, *cbCr_;
    uint8_t *outTop_, *outBottom_, *outCbCr_;
    size_t sourceStride_, outputStride_;
    Group current_{}, left_{}, leftOutput_{};
    bool leftIsWhole_ = false;
};

// Converts the blocks of whole groups of eight (four) pixels and writes the first pixel column of every
// block it could not vouch for, and of the blocks after the last whole group, into `unsure`
// (room for width / 2 entries). Returns how many it wrote. The first needs AVX2 and FMA, the
// second the x86-64 baseline.
// Leaves the blocks from pixel column `x` on to the block path: the kernels' tails, and all of a
// row where the processor has no vector level of this kind.
inline uint32_t leaveBlocksFrom(uint32_t x, uint32_t width, uint32_t* unsure, uint32_t count)
{
    for (; x < width; x += 2)
        unsure[count++] = x;
    return count;
}

uint32_t convertNv12BlocksAvx2(const Nv12KernelCoefficients& k, const Nv12BlockRows& rows, uint32_t* unsure);
uint32_t convertNv12BlocksSse2(const Nv12KernelCoefficients& k, const Nv12BlockRows& rows, uint32_t* unsure);

} // namespace media
