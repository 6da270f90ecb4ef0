#include "workbench/FrameColours.h"

namespace workbench {
namespace {

constexpr quint32 darkText = 0x3C2B20;
constexpr quint32 lightText = 0xF9EFE8;
constexpr int lightnessMidpoint = 127;

} // namespace

quint32 colorRef(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return static_cast<quint32>(rgb.red()) | static_cast<quint32>(rgb.green()) << 8 |
           static_cast<quint32>(rgb.blue()) << 16;
}

platform::WindowFrameColours frameColoursFor(const QColor& background)
{
    const quint32 fill = colorRef(background);
    const bool dark = background.toHsl().lightness() <= lightnessMidpoint;
    return {fill, fill, dark ? lightText : darkText, dark};
}

} // namespace workbench
