/*
 * Settles a picture's colour in layers, each written over the one before. A starting description
 * is copied, the decoded frame replaces the fields it has a recognised value for, and defaults
 * then fill whatever is still unspecified. The defaults have to come last, or the final step could
 * not tell a guess from a stated value.
 */
#include "media/PictureColor.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixfmt.h>
}

namespace media {
namespace {

void overrideFromPicture(ColorDescription& color, const AVFrame& picture)
{
    // A value without a case here, unspecified included, leaves the field as the starting
    // description had it.
    switch (picture.color_primaries) {
    case AVCOL_PRI_BT709: color.primaries = ColorPrimaries::Bt709; break;
    case AVCOL_PRI_BT2020: color.primaries = ColorPrimaries::Bt2020; break;
    case AVCOL_PRI_SMPTE432: color.primaries = ColorPrimaries::DisplayP3; break;
    default: break;
    }
    switch (picture.color_trc) {
    case AVCOL_TRC_BT709: color.transfer = TransferFunction::Bt709; break;
    case AVCOL_TRC_IEC61966_2_1: color.transfer = TransferFunction::Srgb; break;
    case AVCOL_TRC_SMPTE2084: color.transfer = TransferFunction::Pq; break;
    case AVCOL_TRC_ARIB_STD_B67: color.transfer = TransferFunction::Hlg; break;
    default: break;
    }
    switch (picture.colorspace) {
    case AVCOL_SPC_BT709: color.matrix = YcbcrMatrix::Bt709; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: color.matrix = YcbcrMatrix::Bt601; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: color.matrix = YcbcrMatrix::Bt2020; break;
    default: break;
    }
    // The YUVJ420P format itself implies full range, so it counts even when the range field says
    // nothing or says limited.
    if (picture.color_range == AVCOL_RANGE_JPEG || picture.format == AV_PIX_FMT_YUVJ420P)
        color.range = ColorRange::Full;
    else if (picture.color_range == AVCOL_RANGE_MPEG)
        color.range = ColorRange::Limited;

    if (const auto* side = av_frame_get_side_data(&picture, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const auto* light = reinterpret_cast<const AVContentLightMetadata*>(side->data);
        color.maxContentLightLevel = light->MaxCLL;
        color.maxFrameAverageLightLevel = light->MaxFALL;
    }
    if (const auto* side = av_frame_get_side_data(&picture, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(side->data);
        // av_q2d divides by the denominator, so both are checked first; if either fails, neither
        // luminance is changed.
        if (mastering->has_luminance && mastering->max_luminance.den > 0 && mastering->min_luminance.den > 0) {
            // Adding 0.5 rounds to nearest: 10000000/10000 gives 1000 nits, and a minimum of
            // 50/10000 is stored as 50.
            color.maxMasteringLuminance = uint32_t(av_q2d(mastering->max_luminance) + 0.5);
            // The stream's own unit, 0.0001 nits.
            color.minMasteringLuminance = uint32_t(av_q2d(mastering->min_luminance) * 10000.0 + 0.5);
        }
    }
}

} // namespace

ColorDescription readColorDescription(const AVFrame* picture, const FormatDescription& format,
                                      const ColorDescription* base)
{
    // A given base replaces the format's colour as a whole; its unspecified fields are not filled
    // from the format.
    ColorDescription color = base != nullptr ? *base : format.color;
    if (picture != nullptr)
        overrideFromPicture(color, *picture);
    if (color.primaries == ColorPrimaries::Unspecified)
        color.primaries = ColorPrimaries::Bt709;
    if (color.transfer == TransferFunction::Unspecified)
        color.transfer = TransferFunction::Bt709;
    // The height is the format's, not the picture's, so the choice also works without a picture.
    if (color.matrix == YcbcrMatrix::Unspecified)
        color.matrix = format.height < 720 ? YcbcrMatrix::Bt601 : YcbcrMatrix::Bt709;
    if (color.range == ColorRange::Unspecified)
        color.range = ColorRange::Limited;
    return color;
}

} // namespace media
