#pragma once
// The short names under which media enumerations appear in log lines. Every value has a
// name: values outside an enumeration print as "unspecified".
#include "media/ColorDescription.h"
#include "media/FormatDescription.h"
#include "media/PixelFormat.h"

#include <string_view>

namespace media {

// "h264", "hevc", or "unknown" for any other value.
std::string_view codecName(VideoCodec codec);
std::string_view pixelFormatName(PixelFormat format);
std::string_view colorPrimariesName(ColorPrimaries primaries);
std::string_view transferFunctionName(TransferFunction transfer);
std::string_view ycbcrMatrixName(YcbcrMatrix matrix);
std::string_view colorRangeName(ColorRange range);

} // namespace media
