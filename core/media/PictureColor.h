#pragma once
#include "media/ColorDescription.h"
#include "media/FormatDescription.h"

extern "C" {
struct AVFrame;
}

namespace media {

// The colour of a decoded picture: the base (or the format's colour), overridden by what the
// picture itself says, then defaults for what is still unspecified (BT.709 primaries and
// transfer, BT.601 matrix below 720 lines and BT.709 from there, limited range).
ColorDescription readColorDescription(const AVFrame* picture, const FormatDescription& format,
                                      const ColorDescription* base);

} // namespace media
