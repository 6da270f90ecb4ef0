/*
 * Turns frame, window and limit sizes into the numbers a preview pass is drawn with. The viewport
 * places the picture in the window, the reduced size says how many pixels are shaded, and the
 * constant block carries shape, rotation and colour to the shaders. The functions share no state,
 * so a caller can use them in any order, but both heights given to the viewport must be nonzero
 * because they are divisors.
 */
#include "media/PreviewLayout.h"

#include "media/ColorConversion.h"

#include <algorithm>
#include <cmath>

namespace media {

std::uint32_t previewQuarterTurns(std::uint32_t rotation)
{
    const auto signedRotation = static_cast<std::int32_t>(rotation);
    // The remainder of a negative number is negative or zero, so adding 4 and reducing again lands
    // in 0 to 3: a stored 0xFFFFFFFF reads as -1 and gives 3.
    return static_cast<std::uint32_t>(((signedRotation % 4) + 4) % 4);
}

PreviewViewport fitPreviewViewport(float frameWidth, float frameHeight, float windowWidth, float windowHeight)
{
    const float aspect = frameWidth / frameHeight;
    const float windowAspect = windowWidth / windowHeight;
    PreviewViewport viewport;
    // A wider window gets bars left and right, otherwise top and bottom. A 16:9 frame in 2000 ×
    // 1000 becomes about 1777.8 wide and starts at x 111.1.
    if (windowAspect > aspect) {
        viewport = {(windowWidth - aspect * windowHeight) * 0.5f, 0, aspect * windowHeight, windowHeight};
    } else {
        viewport = {0, (windowHeight - windowWidth / aspect) * 0.5f, windowWidth, windowWidth / aspect};
    }
    const float spareWidth = windowWidth - viewport.width;
    const float spareHeight = windowHeight - viewport.height;
    const bool withinPixel = spareWidth >= 0 && spareWidth < 1 && spareHeight >= 0 && spareHeight < 1;
    // Both tests must hold before the bars are dropped. A 1920 × 1080 frame in 1366 × 768 fits
    // 1365.33 wide, and the relative aspect difference of 0.00049 is under 1/1366, so the window
    // is filled.
    if (withinPixel && std::fabs(windowAspect - aspect) / std::max(aspect, 0.000001f)
                           <= 1.0f / std::max(windowWidth, windowHeight)) {
        viewport = {0, 0, windowWidth, windowHeight};
    }
    return viewport;
}

PreviewRenderSize reducedPreviewSize(std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t limitWidth,
                                     std::uint32_t limitHeight, std::uint32_t quarterTurns)
{
    const double fw = frameWidth;
    const double fh = frameHeight;
    double scale = 1.0;
    if (limitWidth > 0 && limitHeight > 0) {
        const double lw = limitWidth;
        const double lh = limitHeight;
        // Short side is matched with short and long with long, so the limit's orientation does not
        // matter: 3840 × 2160 under 1280 × 720 or 720 × 1280 scales by 1/3.
        scale = std::min(std::min(lw, lh) / std::min(fw, fh), std::max(lw, lh) / std::max(fw, fh));
        scale = std::min(scale, 1.0);
        // The picture is never enlarged, and its long side keeps at least one pixel.
        scale = std::max(scale, 1.0 / std::max(fw, fh));
    }
    PreviewRenderSize size;
    size.width = std::max(static_cast<std::uint32_t>(std::round(fw * scale)), 1u);
    size.height = std::max(static_cast<std::uint32_t>(std::round(fh * scale)), 1u);
    // Compared before the swap, while both sizes have the same orientation; a turn alone must not
    // count as a reduction.
    size.reduced = size.width < frameWidth || size.height < frameHeight;
    if (quarterTurns % 2 == 1)
        std::swap(size.width, size.height);
    return size;
}

ShapeConstants makeShapeConstants(const ShapeInputs& inputs, const DecodedFrame* frame)
{
    // Zeroing the block covers the padding and the fields the path without a frame leaves unset.
    ShapeConstants constants{};
    constants.outputSize[0] = inputs.width;
    constants.outputSize[1] = inputs.height;
    // The fraction is of the shorter side: 0.1 of 1920 × 1080 gives a radius of 108.
    constants.cornerRadius = std::min(inputs.width, inputs.height) * inputs.cornerRadiusFraction;
    constants.cornerExponent = inputs.cornerExponent;
    constants.cornerEnabled = inputs.corners && inputs.cornerRadiusFraction > 0 ? 1.0f : 0.0f;
    constants.rotationQuarterTurns = static_cast<float>(inputs.quarterTurns);
    constants.hdrSurface = inputs.hdrSurface ? 1.0f : 0.0f;
    constants.brightness = inputs.adjustments.brightness;
    constants.contrast = inputs.adjustments.contrast;
    constants.saturation = inputs.adjustments.saturation;
    constants.gammaValue = inputs.adjustments.gamma;
    if (frame == nullptr) {
        constants.yOffset = 0;
        constants.yScale = 1;
        constants.chromaOffset = 0.5f;
        constants.chromaScale = 1;
        constants.redCr = 1.5748f;
        constants.greenCb = -0.1873f;
        constants.greenCr = -0.4681f;
        constants.blueCb = 1.8556f;
        constants.sourcePeakNits = 1000;
        return constants;
    }
    const ColorDescription& color = frame->color;
    const YcbcrCoefficients c = ycbcrCoefficients(frame->pixelFormat, color.range, color.matrix);
    constants.yOffset = static_cast<float>(c.lumaOffset);
    constants.yScale = static_cast<float>(c.lumaScale);
    constants.chromaOffset = static_cast<float>(c.chromaOffset);
    constants.chromaScale = static_cast<float>(c.chromaScale);
    constants.redCr = static_cast<float>(c.crToR);
    constants.greenCb = static_cast<float>(c.cbToG);
    constants.greenCr = static_cast<float>(c.crToG);
    constants.blueCb = static_cast<float>(c.cbToB);
    // Transfers other than PQ and HLG share code 0, sRGB included.
    constants.transferFunction = color.transfer == TransferFunction::Pq ? 1.0f
                                 : color.transfer == TransferFunction::Hlg ? 2.0f
                                                                           : 0.0f;
    constants.colorPrimaries = color.primaries == ColorPrimaries::Bt2020      ? 1.0f
                               : color.primaries == ColorPrimaries::DisplayP3 ? 2.0f
                                                                              : 0.0f;
    // Preference 1 rules HDR out even on an HDR surface.
    constants.preserveHdr =
        inputs.hdrSurface && isHdrTransfer(color.transfer) && inputs.colorOutputPreference != 1 ? 1.0f : 0.0f;
    // Zero means the metadata is absent, so the peak falls back from mastering luminance to
    // content light level to 1000 nits.
    constants.sourcePeakNits = color.maxMasteringLuminance != 0    ? static_cast<float>(color.maxMasteringLuminance)
                               : color.maxContentLightLevel != 0 ? static_cast<float>(color.maxContentLightLevel)
                                                                 : 1000.0f;
    return constants;
}

} // namespace media
