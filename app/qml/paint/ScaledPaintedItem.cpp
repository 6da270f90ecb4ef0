#include "ScaledPaintedItem.h"

#include <QQuickWindow>

#include <cmath>

namespace tavrin::qml {

ScaledPaintedItem::ScaledPaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Drawn 1:1 at the size it is shown: filtering would only soften it.
    setSmooth(false);
    setAntialiasing(true);
}

void ScaledPaintedItem::setRenderScale(qreal scale)
{
    if (!(scale > 0) || renderScale_ == scale)
        return;
    renderScale_ = scale;
    updateTextureSize();
    emit renderScaleChanged();
    update();
}

void ScaledPaintedItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size())
        return;
    updateTextureSize();
    resized(oldGeometry.size());
    update();
}

void ScaledPaintedItem::updateTextureSize()
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal factor = renderScale_ * ratio;
    setTextureSize(QSize(int(std::ceil(width() * factor)), int(std::ceil(height() * factor))));
}

} // namespace tavrin::qml
