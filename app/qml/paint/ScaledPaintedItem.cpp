#include "ScaledPaintedItem.h"

#include <QPainter>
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
    repaint();
}

void ScaledPaintedItem::paint(QPainter* painter)
{
    const QByteArray key = pictureKey();
    const QSize texture = textureSize();
    if (key.isEmpty() || texture.isEmpty()) {
        paintPicture(painter);
        return;
    }
    QCache<QByteArray, QPixmap>& pictures = pictureCache();
    QByteArray fullKey = key;
    fullKey += '|' + QByteArray::number(width()) + 'x' + QByteArray::number(height()) + '@'
        + QByteArray::number(texture.width()) + 'x' + QByteArray::number(texture.height());
    const QPixmap* picture = pictures.object(fullKey);
    if (picture == nullptr) {
        // A pixmap, as the item's own picture is: glyphs are rasterised as they would be there.
        auto* made = new QPixmap(texture);
        made->fill(Qt::transparent);
        QPainter own(made);
        own.setRenderHints(painter->renderHints());
        own.scale(texture.width() / width(), texture.height() / height());
        paintPicture(&own);
        own.end();
        picture = made;
        if (!pictures.insert(fullKey, made, qsizetype(texture.width()) * texture.height() * 4))
            picture = nullptr;  // larger than the whole cache: deleted by it, painted directly
    }
    if (picture == nullptr) {
        paintPicture(painter);
        return;
    }
    painter->drawPixmap(QRectF(0, 0, width(), height()), *picture, QRectF(picture->rect()));
}

QCache<QByteArray, QPixmap>& ScaledPaintedItem::pictureCache() const
{
    // Painted items paint on the GUI thread only, so the shared pictures need no lock. The cost
    // is the picture's bytes: at most 8 MB of pictures are kept.
    static QCache<QByteArray, QPixmap> pictures(8 * 1024 * 1024);
    return pictures;
}

void ScaledPaintedItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size())
        return;
    updateTextureSize();
    resized(oldGeometry.size());
    repaint();
}

void ScaledPaintedItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    // A window of another pixel ratio needs a picture of another size.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        updateTextureSize();
        repaint();
    }
}

void ScaledPaintedItem::repaint()
{
    if (ScaledPaintedItem* group = group_.data(); group != nullptr)
        group->repaint();
    else
        update();
}

QSGNode* ScaledPaintedItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data)
{
    // Drawn by its group: no node of its own.
    if (!group_.isNull()) {
        delete oldNode;
        return nullptr;
    }
    return QQuickPaintedItem::updatePaintNode(oldNode, data);
}

void ScaledPaintedItem::joinGroup(ScaledPaintedItem* group)
{
    group_ = group;
    update();
}

void ScaledPaintedItem::leaveGroup(ScaledPaintedItem* group)
{
    if (group_ != group)
        return;
    group_ = nullptr;
    update();
}

void ScaledPaintedItem::updateTextureSize()
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal factor = renderScale_ * ratio;
    setTextureSize(QSize(int(std::ceil(width() * factor)), int(std::ceil(height() * factor))));
}

} // namespace tavrin::qml
