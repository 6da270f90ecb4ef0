#pragma once
// The base of the module's painted pictures: a painted item whose picture is drawn at
// `renderScale` times its size (the scale it is shown at, e.g. a card of the wall drawn smaller)
// and at the window's pixel ratio, so that what it paints is rasterised 1:1, and put on screen
// unfiltered. It repaints when resized.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tavrin::qml {

class ScaledPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal renderScale READ renderScale WRITE setRenderScale NOTIFY renderScaleChanged)

public:
    explicit ScaledPaintedItem(QQuickItem* parent = nullptr);

    qreal renderScale() const { return renderScale_; }
    void setRenderScale(qreal scale);

signals:
    void renderScaleChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    // Called after a change of size, before the repaint.
    virtual void resized(const QSizeF& oldSize) { Q_UNUSED(oldSize); }

private:
    void updateTextureSize();

    qreal renderScale_ = 1;
};

} // namespace tavrin::qml
