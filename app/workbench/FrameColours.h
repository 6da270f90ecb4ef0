#pragma once
// The colours of an independent window's native frame: border and title bar in the window's own
// background colour, and a title text that stays readable on it.
#include "platform/window_frame.h"

#include <QColor>

namespace workbench {

// Red in the lowest byte, then green, then blue.
quint32 colorRef(const QColor& colour);

// Dark title text (0x3C2B20) on a background whose HSL lightness (0..255) is above 127, light
// text (0xF9EFE8) otherwise.
platform::WindowFrameColours frameColoursFor(const QColor& background);

} // namespace workbench
