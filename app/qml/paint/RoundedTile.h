#pragma once
// A filled rounded rectangle with a border, for the software scene graph, that also paints what
// shows around its corners: the vertical gradient of the `backdrop` item it lies on. Covering
// every pixel of its rectangle, it tells the renderer it is opaque, so nothing under it is
// repainted and the dirty regions of a scrolled wall stay simple (the renderer never treats a
// plain rounded rectangle as opaque). It paints as a rectangle does, at the place the scene
// graph gives it when rendering, so a move needs no new picture.
//
// Other scene graphs draw nothing here (`paintsItself` is false): a plain Rectangle stands in.
#include <QColor>
#include <QGradientStops>
#include <QPointer>
#include <QRectF>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tavrin::qml {

class RoundedTile : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY lookChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY lookChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY lookChanged)
    // The item whose vertical gradient fills the corners, and that gradient's stops as a list of
    // { position, color }. Without a backdrop the corners are left to what lies under the tile.
    Q_PROPERTY(QQuickItem* backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(QVariantList backdropStops READ backdropStops WRITE setBackdropStops NOTIFY backdropChanged)
    // An area of its own colour inside the tile, in the tile's coordinates (a card's dark screen,
    // under the phone's picture); none while empty or see-through.
    Q_PROPERTY(QRectF innerRect READ innerRect WRITE setInnerRect NOTIFY lookChanged)
    Q_PROPERTY(QColor innerColor READ innerColor WRITE setInnerColor NOTIFY lookChanged)
    Q_PROPERTY(bool paintsItself READ paintsItself NOTIFY paintsItselfChanged)

public:
    explicit RoundedTile(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    QQuickItem* backdrop() const { return backdrop_; }
    void setBackdrop(QQuickItem* backdrop);
    QRectF innerRect() const { return innerRect_; }
    void setInnerRect(const QRectF& rect);
    QColor innerColor() const { return innerColor_; }
    void setInnerColor(const QColor& color);
    QVariantList backdropStops() const { return backdropStopList_; }
    void setBackdropStops(const QVariantList& stops);
    bool paintsItself() const { return paintsItself_; }

signals:
    void lookChanged();
    void backdropChanged();
    void paintsItselfChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void lookUpdated();
    void updatePaintsItself();

    QColor color_{Qt::white};
    QColor borderColor_{Qt::transparent};
    qreal borderWidth_ = 0;
    qreal radius_ = 0;
    QRectF innerRect_;
    QColor innerColor_{Qt::transparent};
    QPointer<QQuickItem> backdrop_;
    QVariantList backdropStopList_;
    QGradientStops backdropStops_;
    bool paintsItself_ = false;
};

} // namespace tavrin::qml
