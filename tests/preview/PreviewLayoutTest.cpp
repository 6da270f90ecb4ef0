/*
 * Checks the pure functions that place and shade a preview frame: the viewport fitted into a
 * window, the quarter turns, the reduced render size and the shape and colour constants. Each test
 * passes literal inputs and compares what comes back, so no window, device or shared state is
 * involved. Tolerances appear where the expected value is a rounded fraction.
 */
#include "media/PreviewLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PreviewLayout, TallFrameInASquareWindowIsPillarboxedAndCentred)
{
    // The height limits the scale: 1000 / 2532 × 1170 = 462.09, and the remaining width is split
    // into two equal bars.
    const auto viewport = media::fitPreviewViewport(1170, 2532, 1000, 1000);
    EXPECT_NEAR(viewport.width, 462.09f, 0.01f);
    EXPECT_FLOAT_EQ(viewport.height, 1000);
    EXPECT_NEAR(viewport.x, (1000 - 462.09f) / 2, 0.01f);
    EXPECT_FLOAT_EQ(viewport.y, 0);

    const auto turned = media::fitPreviewViewport(2532, 1170, 1000, 1000);
    EXPECT_FLOAT_EQ(turned.width, 1000);
    EXPECT_NEAR(turned.height, 462.09f, 0.01f);
    EXPECT_NEAR(turned.y, (1000 - 462.09f) / 2, 0.01f);
}

TEST(PreviewLayout, AspectWithinOnePixelFillsTheWindow)
{
    // The exact height for 600 across is 600 × 2532 / 1170 = 1298.46. The window is only 0.44
    // taller, so no bars are left.
    const auto viewport = media::fitPreviewViewport(1170, 2532, 600, 1298.9f);
    EXPECT_FLOAT_EQ(viewport.x, 0);
    EXPECT_FLOAT_EQ(viewport.y, 0);
    EXPECT_FLOAT_EQ(viewport.width, 600);
    EXPECT_FLOAT_EQ(viewport.height, 1298.9f);
}

TEST(PreviewLayout, QuarterTurnsReadTheStoredWordAsSigned)
{
    struct Case {
        std::uint32_t stored;
        std::uint32_t turns;
    };
    // Negative words wrap to the equivalent turn, -1 to 3 and -6 to 2; a plain signed remainder
    // would give -1 and -2.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 0}, Case{7, 3},
                         Case{static_cast<std::uint32_t>(-1), 3}, Case{static_cast<std::uint32_t>(-6), 2}}) {
        EXPECT_EQ(media::previewQuarterTurns(c.stored), c.turns) << c.stored;
    }
}

TEST(PreviewLayout, RenderSizeLimitShadesAPhoneFrameAtHalfSize)
{
    // The longer limit goes to the frame's longer side: 1280 / 2532 × 1170 = 591.47, hence 591. A
    // quarter turn swaps the two results.
    const auto size = media::reducedPreviewSize(1170, 2532, 1280, 720, 0);
    EXPECT_EQ(size.width, 591u);
    EXPECT_EQ(size.height, 1280u);
    EXPECT_TRUE(size.reduced);

    const auto turned = media::reducedPreviewSize(1170, 2532, 1280, 720, 1);
    EXPECT_EQ(turned.width, 1280u);
    EXPECT_EQ(turned.height, 591u);

    const auto none = media::reducedPreviewSize(1170, 2532, 0, 0, 0);
    EXPECT_EQ(none.width, 1170u);
    EXPECT_FALSE(none.reduced);

    const auto larger = media::reducedPreviewSize(640, 480, 4000, 4000, 0);
    EXPECT_EQ(larger.width, 640u);
    EXPECT_FALSE(larger.reduced);

    // 10 × 16 / 4000 = 0.04 would round to no rows, so the size is held to at least one.
    const auto tiny = media::reducedPreviewSize(4000, 10, 16, 16, 0);
    EXPECT_GE(tiny.height, 1u);
}

TEST(PreviewLayout, ShapeConstantsWithoutAFrameHoldNeutralColour)
{
    media::ShapeInputs inputs;
    inputs.width = 800;
    inputs.height = 600;
    inputs.corners = true;
    inputs.cornerRadiusFraction = 0.25f;
    inputs.quarterTurns = 3;
    // The radius is a fraction of the shorter side, 0.25 × 600 = 150. Without a frame the chroma
    // factors are those of BT.709.
    const auto constants = media::makeShapeConstants(inputs, nullptr);
    EXPECT_FLOAT_EQ(constants.cornerRadius, 150);
    EXPECT_FLOAT_EQ(constants.cornerEnabled, 1);
    EXPECT_FLOAT_EQ(constants.rotationQuarterTurns, 3);
    EXPECT_FLOAT_EQ(constants.chromaOffset, 0.5f);
    EXPECT_FLOAT_EQ(constants.redCr, 1.5748f);
    EXPECT_FLOAT_EQ(constants.blueCb, 1.8556f);
    EXPECT_FLOAT_EQ(constants.sourcePeakNits, 1000);
    EXPECT_FLOAT_EQ(constants.preserveHdr, 0);

    inputs.cornerRadiusFraction = 0;
    EXPECT_FLOAT_EQ(media::makeShapeConstants(inputs, nullptr).cornerEnabled, 0);
}

TEST(PreviewLayout, ShapeConstantsCarryTheFramesColour)
{
    media::DecodedFrame frame;
    frame.pixelFormat = media::PixelFormat::P010;
    frame.color.transfer = media::TransferFunction::Pq;
    frame.color.primaries = media::ColorPrimaries::Bt2020;
    frame.color.matrix = media::YcbcrMatrix::Bt2020;
    frame.color.range = media::ColorRange::Limited;
    frame.color.maxContentLightLevel = 800;
    media::ShapeInputs inputs;
    inputs.hdrSurface = true;
    auto constants = media::makeShapeConstants(inputs, &frame);
    EXPECT_FLOAT_EQ(constants.transferFunction, 1);
    EXPECT_FLOAT_EQ(constants.colorPrimaries, 1);
    EXPECT_FLOAT_EQ(constants.preserveHdr, 1);
    EXPECT_FLOAT_EQ(constants.sourcePeakNits, 800);
    // Limited-range black is 64 in 10 bits; P010 keeps it in the upper bits of a 16-bit word, so
    // it reads as 64 × 64 = 4096.
    EXPECT_NEAR(constants.yOffset, 4096.0 / 65535.0, 1e-7);

    // Once a mastering peak is present, 4000 replaces the content light level of 800 as the source
    // peak.
    frame.color.maxMasteringLuminance = 4000;
    inputs.colorOutputPreference = 1;
    constants = media::makeShapeConstants(inputs, &frame);
    EXPECT_FLOAT_EQ(constants.sourcePeakNits, 4000);
    EXPECT_FLOAT_EQ(constants.preserveHdr, 0) << "preference 1 keeps HDR tone-mapped";

    frame.color.transfer = media::TransferFunction::Hlg;
    frame.color.primaries = media::ColorPrimaries::DisplayP3;
    constants = media::makeShapeConstants(inputs, &frame);
    EXPECT_FLOAT_EQ(constants.transferFunction, 2);
    EXPECT_FLOAT_EQ(constants.colorPrimaries, 2);
}

} // namespace
