#pragma once
// The texture a painted item is drawn into: its size at the scale it is shown and at the
// window's pixel ratio, so that what it paints is rasterised 1:1.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>

#include <cmath>

namespace tavrin::qml {

inline QSize paintedTextureSize(const QQuickItem& item, qreal shownScale)
{
    const qreal ratio = item.window() ? item.window()->effectiveDevicePixelRatio() : 1.0;
    const qreal factor = shownScale * ratio;
    return {int(std::ceil(item.width() * factor)), int(std::ceil(item.height() * factor))};
}

} // namespace tavrin::qml
