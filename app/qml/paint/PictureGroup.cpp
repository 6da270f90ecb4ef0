#include "PictureGroup.h"

#include <QDataStream>
#include <QImage>
#include <QIODevice>
#include <QPainter>

#include <algorithm>

namespace tavrin::qml {

PictureGroup::PictureGroup(QQuickItem* parent) : ScaledPaintedItem(parent) {}

PictureGroup::~PictureGroup()
{
    release();
}

void PictureGroup::setSource(QQuickItem* source)
{
    if (source_ == source)
        return;
    source_ = source;
    if (isComponentComplete())
        collect();
    emit sourceChanged();
    repaint();
}

void PictureGroup::componentComplete()
{
    ScaledPaintedItem::componentComplete();
    collect();
}

void PictureGroup::collect()
{
    release();
    if (source_ != nullptr)
        collectUnder(source_);
    for (const QPointer<ScaledPaintedItem>& part : parts_) {
        part->joinGroup(this);
        // Everything between a part and the source moves, clips, fades or hides it.
        for (QQuickItem* item = part; item != nullptr && item != source_; item = item->parentItem())
            watch(item);
    }
    emit partsChanged();
}

// Depth first in stacking order: siblings by z, then as declared.
void PictureGroup::collectUnder(QQuickItem* item)
{
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : children) {
        if (child == this)
            continue;
        if (auto* part = qobject_cast<ScaledPaintedItem*>(child); part != nullptr && part->group() == nullptr
            && qobject_cast<PictureGroup*>(child) == nullptr) {
            parts_.emplace_back(part);
        }
        collectUnder(child);
    }
}

void PictureGroup::watch(QQuickItem* item)
{
    if (watched_.contains(item))
        return;
    watched_.append(item);
    const auto changed = [this] { repaint(); };
    watches_ << connect(item, &QQuickItem::xChanged, this, changed)
             << connect(item, &QQuickItem::yChanged, this, changed)
             << connect(item, &QQuickItem::widthChanged, this, changed)
             << connect(item, &QQuickItem::heightChanged, this, changed)
             << connect(item, &QQuickItem::opacityChanged, this, changed)
             << connect(item, &QQuickItem::visibleChanged, this, changed)
             << connect(item, &QQuickItem::clipChanged, this, changed)
             << connect(item, &QQuickItem::scaleChanged, this, changed)
             << connect(item, &QQuickItem::rotationChanged, this, changed);
}

void PictureGroup::release()
{
    for (const QMetaObject::Connection& connection : std::as_const(watches_))
        disconnect(connection);
    watches_.clear();
    watched_.clear();
    for (const QPointer<ScaledPaintedItem>& part : parts_) {
        if (part != nullptr)
            part->leaveGroup(this);
    }
    parts_.clear();
}

bool PictureGroup::placementOf(ScaledPaintedItem* part, Placement* placement) const
{
    if (part == nullptr || !part->isVisible() || part->width() <= 0 || part->height() <= 0)
        return false;
    bool invertible = false;
    placement->transform = part->itemTransform(const_cast<PictureGroup*>(this), &invertible);
    if (!invertible)
        return false;
    placement->clip = QRectF(QPointF(0, 0), size());
    placement->opacity = 1;
    for (QQuickItem* item = part; item != nullptr && item != source_; item = item->parentItem()) {
        placement->opacity *= item->opacity();
        if (item != part && item->clip())
            placement->clip &= item->mapRectToItem(this, item->clipRect());
    }
    return placement->opacity > 0 && !placement->clip.isEmpty();
}

void PictureGroup::paintPicture(QPainter* painter)
{
    for (const QPointer<ScaledPaintedItem>& entry : parts_) {
        ScaledPaintedItem* part = entry.data();
        Placement placement;
        if (part == nullptr || !placementOf(part, &placement))
            continue;
        painter->save();
        painter->setClipRect(placement.clip, Qt::IntersectClip);
        if (placement.opacity < 1)
            paintFaded(painter, part, placement);
        else {
            painter->setTransform(placement.transform, true);
            part->paintPicture(painter);
        }
        painter->restore();
    }
}

// A fade applies to the part as a whole, as the renderer fades the part's own picture: the part
// is painted on its own first, at the device's pixels, then laid on faded.
void PictureGroup::paintFaded(QPainter* painter, ScaledPaintedItem* part, const Placement& placement)
{
    const QTransform toDevice = placement.transform * painter->deviceTransform();
    const QRect bounds = toDevice.mapRect(QRectF(QPointF(0, 0), part->size())).toAlignedRect();
    if (bounds.isEmpty())
        return;
    QImage faded(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter own(&faded);
    own.setRenderHints(painter->renderHints());
    own.setTransform(toDevice * QTransform::fromTranslate(-bounds.left(), -bounds.top()));
    part->paintPicture(&own);
    own.end();
    painter->resetTransform();
    painter->setOpacity(painter->opacity() * placement.opacity);
    painter->drawImage(bounds.topLeft(), faded);
}

// Groups whose parts look alike and lie alike share one picture; a part that keeps its picture
// to itself keeps the group's to the group.
QByteArray PictureGroup::pictureKey() const
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << QByteArrayLiteral("group");
    for (const QPointer<ScaledPaintedItem>& entry : parts_) {
        ScaledPaintedItem* part = entry.data();
        Placement placement;
        if (part == nullptr || !placementOf(part, &placement))
            continue;
        const QByteArray partKey = part->pictureKey();
        if (partKey.isEmpty())
            return {};
        out << partKey << part->size() << placement.transform << placement.clip << placement.opacity;
    }
    return key;
}

} // namespace tavrin::qml
