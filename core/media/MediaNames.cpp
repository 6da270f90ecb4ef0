#include "media/MediaNames.h"

#include "media/DecoderPolicy.h"

#include <array>

namespace media {
namespace {

template <size_t N>
std::string_view nameAt(const std::array<std::string_view, N>& names, uint8_t value)
{
    return value < N ? names[value] : names[0];
}

} // namespace

std::string_view codecName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264: return "h264";
    case VideoCodec::Hevc: return "hevc";
    default: return "unknown";
    }
}

std::string_view pixelFormatName(PixelFormat format)
{
    return format == PixelFormat::P010 ? "p010" : "nv12";
}

std::string_view colorPrimariesName(ColorPrimaries primaries)
{
    static constexpr std::array<std::string_view, 4> names{"unspecified", "bt709", "bt2020", "display_p3"};
    return nameAt(names, uint8_t(primaries));
}

std::string_view transferFunctionName(TransferFunction transfer)
{
    static constexpr std::array<std::string_view, 5> names{"unspecified", "bt709", "srgb", "pq", "hlg"};
    return nameAt(names, uint8_t(transfer));
}

std::string_view ycbcrMatrixName(YcbcrMatrix matrix)
{
    static constexpr std::array<std::string_view, 4> names{"unspecified", "bt601", "bt709", "bt2020"};
    return nameAt(names, uint8_t(matrix));
}

std::string_view colorRangeName(ColorRange range)
{
    static constexpr std::array<std::string_view, 3> names{"unspecified", "limited", "full"};
    return nameAt(names, uint8_t(range));
}

std::string_view decoderPolicyName(DecoderPolicy policy)
{
    static constexpr std::array<std::string_view, 3> names{"auto", "hardware_preferred", "software_compatible"};
    return uint8_t(policy) < names.size() ? names[uint8_t(policy)] : "unknown";
}

std::string_view decoderAccelerationName(DecoderAcceleration acceleration)
{
    static constexpr std::array<std::string_view, 3> names{"unknown", "software", "hardware"};
    return nameAt(names, uint8_t(acceleration));
}

} // namespace media
