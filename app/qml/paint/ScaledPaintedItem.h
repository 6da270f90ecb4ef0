#pragma once
// The base of the module's painted pictures: a painted item whose picture is drawn at
// `renderScale` times its size (the scale it is shown at, e.g. a card of the wall drawn smaller)
// and at the window's pixel ratio, so that what it paints is rasterised 1:1, and put on screen
// unfiltered. It repaints when resized. On the software renderer, items that show the same picture
// share one texture of it, as image nodes, instead of each painting a copy into a node of its own. A `PictureGroup` around it may draw it into the group's
// picture instead. (Subclasses name it with its namespace: the QML type registration looks base
// classes up by their full name.)
#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tavrin::qml {

class PictureGroup;

class ScaledPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal renderScale READ renderScale WRITE setRenderScale NOTIFY renderScaleChanged)

public:
    explicit ScaledPaintedItem(QQuickItem* parent = nullptr);

    qreal renderScale() const { return renderScale_; }
    void setRenderScale(qreal scale);

    // Paints the picture: a copy of the same picture another item painted when both give the
    // same non-empty `pictureKey()` (a wall holds many cards that look alike), else
    // `paintPicture`.
    void paint(QPainter* painter) final;

    // The group that draws this picture, if any.
    ScaledPaintedItem* group() const { return group_; }

signals:
    void renderScaleChanged();

protected:
    // Asks for the picture to be painted anew, by the item or by its group.
    void repaint();
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    // Called after a change of size, before the repaint.
    virtual void resized(const QSizeF& oldSize) { Q_UNUSED(oldSize); }
    // Draws the picture in item coordinates.
    virtual void paintPicture(QPainter* painter) = 0;
    // Everything the picture depends on besides its size, scale and pixel ratio; empty to keep the
    // picture to this item.
    virtual QByteArray pictureKey() const { return {}; }
    // Where the shared pictures are kept: by default one cache for all the module's items.
    // Pictures that change many times a second keep their own, so they do not push out the
    // still ones.
    virtual QCache<QByteArray, QPixmap>& pictureCache() const;

private:
    friend class PictureGroup;
    void joinGroup(ScaledPaintedItem* group);
    void leaveGroup(ScaledPaintedItem* group);
    void updateTextureSize();
    // The key of the picture at its size, scale and pixel ratio; empty when it is not shared.
    QByteArray sharedPictureKey() const;
    // The shared picture, painted when no item has painted it yet; null when it is not shared.
    const QPixmap* sharedPicture();
    // The picture painted now, at its texture's size.
    QPixmap paintedPixmap();
    // The picture a node shows for `key`, shared with every node that shows it; null when it
    // cannot be kept.
    std::shared_ptr<const QImage> sharedShownPicture(const QByteArray& key);
    // The picture as a group's node draws it: the shared one, or one kept to the item and painted
    // again only after a repaint was asked for; null while the item has no size.
    std::shared_ptr<const QImage> pictureForNode();

    qreal renderScale_ = 1;
    QPointer<ScaledPaintedItem> group_;
    std::shared_ptr<const QImage> ownPicture_;
    bool ownPictureStale_ = true;
};

} // namespace tavrin::qml
