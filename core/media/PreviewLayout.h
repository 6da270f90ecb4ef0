#pragma once
// Where a frame lands in a preview window and at what size it is shaded: pure arithmetic, shared
// by the renderer and its tests.
#include "media/DecodedFrame.h"

#include <array>
#include <cstdint>

namespace media {

struct PreviewViewport {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// ((rotation mod 4) + 4) mod 4 with the stored word read as signed.
std::uint32_t previewQuarterTurns(std::uint32_t rotation);

// The frame's size (width, height after a quarter turn swap) fitted into W × H, centred; a
// window within one pixel's worth of the frame's aspect is filled exactly.
PreviewViewport fitPreviewViewport(float frameWidth, float frameHeight, float windowWidth, float windowHeight);

struct PreviewRenderSize {
    std::uint32_t width = 0;  // after the swap for odd turns
    std::uint32_t height = 0;
    bool reduced = false;
};

// The size the picture is shaded at under a render size limit (0 × 0 = none).
PreviewRenderSize reducedPreviewSize(std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t limitWidth,
                                     std::uint32_t limitHeight, std::uint32_t quarterTurns);

// The pixel shaders' constant block, 112 bytes in the shaders' order.
struct ShapeConstants {
    float outputSize[2];
    float cornerRadius;
    float cornerExponent;
    float cornerEnabled;
    float rotationQuarterTurns;
    float shapePadding[2];
    float yOffset;
    float yScale;
    float chromaOffset;
    float chromaScale;
    float redCr;
    float greenCb;
    float greenCr;
    float blueCb;
    float transferFunction;
    float colorPrimaries;
    float hdrSurface;
    float preserveHdr;
    float sourcePeakNits;
    float colorPadding[3];
    float brightness;
    float contrast;
    float saturation;
    float gammaValue;
};
static_assert(sizeof(ShapeConstants) == 112);

struct ImageAdjustments {
    float brightness = 0;
    float contrast = 1;
    float saturation = 1;
    float gamma = 1;
};

struct ShapeInputs {
    float width = 0;
    float height = 0;
    bool corners = false;
    float cornerRadiusFraction = 0;
    float cornerExponent = 2.36f;
    std::uint32_t quarterTurns = 0;
    bool hdrSurface = false;
    std::uint8_t colorOutputPreference = 0;
    ImageAdjustments adjustments;
};

// Fills the block for one pass; without a frame the colour fields hold neutral values.
ShapeConstants makeShapeConstants(const ShapeInputs& inputs, const DecodedFrame* frame);

} // namespace media
