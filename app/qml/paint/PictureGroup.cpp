/*
 * Gathers painted items and draws them through one scene node, in one of two ways. collect() fills
 * parts_ from the given items or from the tree under source_, joins each part to the group and
 * watches the items above it; release() undoes this. Drawing asks placementOf() afresh for a
 * part's transform, clip and opacity. From these paintPicture() composes a single picture, which
 * pictureKey() identifies, whereas updatePaintNode() can instead hand the parts' own pictures to
 * an ApartPartsNode, which lays them down itself.
 */
#include "PictureGroup.h"

#include "SoftwareRenderNode.h"

#include <QDataStream>
#include <QImage>
#include <QIODevice>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <memory>

namespace tavrin::qml {

namespace {

// A part's picture where the group's node draws it.
struct ShownPart {
    std::shared_ptr<const QImage> picture;
    QTransform toGroup;
    QSizeF size;
    QRectF clip;  // in the group's coordinates
    qreal opacity = 1;
    bool smooth = false;
};

// Draws the parts' own pictures one by one, in the group's stacking order, on the software
// renderer. It covers nothing: pictures with alpha.
class ApartPartsNode final : public QSGRenderNode {
public:
    explicit ApartPartsNode(QQuickWindow* window) : window_(window) {}

    void show(std::vector<ShownPart> parts)
    {
        parts_ = std::move(parts);
        bounds_ = QRectF();
        // The bounds join what is left of the parts after their clips: a part from x 100 to 140
        // under a clip ending at 120 adds only 100 to 120.
        for (const ShownPart& part : parts_)
            bounds_ |= part.toGroup.mapRect(QRectF(QPointF(0, 0), part.size)) & part.clip;
        markDirty(QSGNode::DirtyMaterial);
    }

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds_; }

    void render(const RenderState* state) override
    {
        QPainter* painter = softwarePainter(window_);
        if (painter == nullptr)
            return;
        const QTransform toWindow = shownTransform(*this);
        const QRegion* clip = state->clipRegion();
        for (const ShownPart& part : parts_) {
            // Qt applies the left factor first: from the part to the group, then from the group to
            // the window.
            const QTransform partToWindow = part.toGroup * toWindow;
            const QRectF area(QPointF(0, 0), part.size);
            // A part cut by an item around it is drawn under that cut too.
            QRegion cut;
            const QRegion* within = clip;
            if (!part.clip.contains(part.toGroup.mapRect(area))) {
                // Rounds outwards, so a window pixel the clip covers only partly is kept: edges at
                // 10.4 and 20.2 keep pixels 10 to 20.
                const QRect kept = toWindow.mapRect(part.clip).toAlignedRect();
                // A null or empty renderer clip means no clip at all; intersecting with an empty
                // one would drop the part.
                cut = clip != nullptr && !clip->isEmpty() ? clip->intersected(kept) : QRegion(kept);
                if (cut.isEmpty())
                    continue;
                within = &cut;
            }
            // Each part starts from the painter as the renderer handed it over.
            painter->save();
            // setOpacity() replaces the painter's value, so both fades go in here: a group at 0.5
            // and a part at 0.5 give 0.25.
            painter->setOpacity(inheritedOpacity() * part.opacity);
            paintPicture(painter, within, partToWindow, *part.picture, part.size, part.smooth);
            painter->restore();
        }
    }

private:
    QQuickWindow* window_;
    std::vector<ShownPart> parts_;
    QRectF bounds_;
};

} // namespace

PictureGroup::PictureGroup(QQuickItem* parent) : ScaledPaintedItem(parent) {}

PictureGroup::~PictureGroup()
{
    // Parts can outlive the group, so they are told to leave it first.
    release();
}

void PictureGroup::setSource(QQuickItem* source)
{
    if (source_ == source)
        return;
    source_ = source;
    // Before completion the source is only stored; componentComplete() then collects once, with
    // the other properties set too.
    if (isComponentComplete())
        collect();
    emit sourceChanged();
    repaint();
}

void PictureGroup::setPartItems(const QVariantList& items)
{
    if (partItems_ == items)
        return;
    partItems_ = items;
    // The guarded pointers turn null when an object is destroyed, which the pointers inside
    // partItems_ do not; collect() therefore reads these.
    givenParts_.clear();
    for (const QVariant& entry : items)
        givenParts_.emplace_back(entry.value<QObject*>());
    if (isComponentComplete())
        collect();
    emit partItemsChanged();
    repaint();
}

void PictureGroup::setDrawsApart(bool apart)
{
    if (drawsApart_ == apart)
        return;
    drawsApart_ = apart;
    emit drawsApartChanged();
    repaint();
}

// The walks up from a part stop before this item. With given parts it is the group's parent, whose
// opacity and clip already act on the group as its child and would otherwise count twice.
QQuickItem* PictureGroup::top() const
{
    return partItems_.isEmpty() ? source_.data() : parentItem();
}

void PictureGroup::componentComplete()
{
    ScaledPaintedItem::componentComplete();
    collect();
}

void PictureGroup::collect()
{
    // Must come first: parts still joined to this group have a group() and would be refused below.
    release();
    if (!partItems_.isEmpty()) {
        for (const QPointer<QObject>& entry : givenParts_) {
            auto* part = qobject_cast<ScaledPaintedItem*>(entry.data());
            // A part that another group holds stays there, and a group is not taken as a part of
            // another.
            if (part != nullptr && part != this && part->group() == nullptr && qobject_cast<PictureGroup*>(part) == nullptr)
                parts_.emplace_back(part);
        }
    } else if (source_ != nullptr) {
        collectUnder(source_);
    }
    QQuickItem* const stop = top();
    for (const QPointer<ScaledPaintedItem>& part : parts_) {
        part->joinGroup(this);
        // Everything between a part and the top moves, clips, fades or hides it.
        for (QQuickItem* item = part; item != nullptr && item != stop; item = item->parentItem())
            watch(item);
    }
    emit partsChanged();
}

// Depth first in stacking order: siblings by z, then as declared.
void PictureGroup::collectUnder(QQuickItem* item)
{
    QList<QQuickItem*> children = item->childItems();
    // The sort is stable, so equal z keeps the declared order: z values 0, 0, -1 give the third
    // child, then the first, then the second.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : children) {
        if (child == this)
            continue;
        if (auto* part = qobject_cast<ScaledPaintedItem*>(child); part != nullptr && part->group() == nullptr
            && qobject_cast<PictureGroup*>(child) == nullptr) {
            parts_.emplace_back(part);
        }
        // Also descends into parts and nested groups; parts already held by such a group are
        // passed over by the group() test.
        collectUnder(child);
    }
}

void PictureGroup::watch(QQuickItem* item)
{
    // Parts often share ancestors; without this test a container of ten parts would be connected
    // ten times and ask for ten repaints per move.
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
        // A part destroyed in the meantime reads as null and has nothing to leave.
        if (part != nullptr)
            part->leaveGroup(this);
    }
    parts_.clear();
}

// Returns false when the part would show nothing; the placement may then be half filled and must
// not be used.
bool PictureGroup::placementOf(ScaledPaintedItem* part, Placement* placement) const
{
    // isVisible() is also false under a hidden ancestor, so the walk below need not look at
    // visibility.
    if (part == nullptr || !part->isVisible() || part->width() <= 0 || part->height() <= 0)
        return false;
    bool invertible = false;
    placement->transform = part->itemTransform(const_cast<PictureGroup*>(this), &invertible);
    if (!invertible)
        return false;
    // Starts from the group's own rectangle, so nothing is drawn outside it; each clipping
    // ancestor can only narrow it.
    placement->clip = QRectF(QPointF(0, 0), size());
    placement->opacity = 1;
    QQuickItem* const stop = top();
    for (QQuickItem* item = part; item != nullptr && item != stop; item = item->parentItem()) {
        // Opacities multiply up the tree: a part at 0.5 in a container at 0.8 is drawn at 0.4.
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
        // The clip is in the group's coordinates, so it must be set before the part's transform is
        // applied.
        painter->setClipRect(placement.clip, Qt::IntersectClip);
        // Fading each stroke on its own would let overlapping shapes within a part show through
        // one another, so only an unfaded part paints straight in.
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
    // Whole device pixels around the part: one from 3.5 to 13.5 gets pixels 3 to 13, eleven
    // across.
    const QRect bounds = toDevice.mapRect(QRectF(QPointF(0, 0), part->size())).toAlignedRect();
    if (bounds.isEmpty())
        return;
    QImage faded(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter own(&faded);
    own.setRenderHints(painter->renderHints());
    // Moves the bounds' corner to the image's origin but keeps the fraction: the part at 3.5
    // starts at 0.5 here.
    own.setTransform(toDevice * QTransform::fromTranslate(-bounds.left(), -bounds.top()));
    part->paintPicture(&own);
    own.end();
    // The clip set by paintPicture() stays where it is, and its restore() brings back the
    // transform and opacity changed here.
    painter->resetTransform();
    painter->setOpacity(painter->opacity() * placement.opacity);
    painter->drawImage(bounds.topLeft(), faded);
}

QSGNode* PictureGroup::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data)
{
    // Null both when there is no old node and when the base class made it.
    auto* apart = dynamic_cast<ApartPartsNode*>(oldNode);
    if (!drawsApart_ || !rendersInSoftware(window())) {
        if (apart != nullptr) {
            // The base class must not be handed a node of this type, so it starts again from none.
            delete apart;
            oldNode = nullptr;
        }
        return ScaledPaintedItem::updatePaintNode(oldNode, data);
    }
    std::vector<ShownPart> shown;
    for (const QPointer<ScaledPaintedItem>& entry : parts_) {
        ScaledPaintedItem* part = entry.data();
        Placement placement;
        if (part == nullptr || !placementOf(part, &placement))
            continue;
        // The shared pointer keeps the picture alive for as long as the node holds it.
        std::shared_ptr<const QImage> picture = part->pictureForNode();
        if (picture == nullptr || picture->isNull())
            continue;
        // Where and how the part's own node would draw its picture.
        shown.push_back({std::move(picture), placement.transform, QSizeF(qRound(part->width()), qRound(part->height())),
                         placement.clip, placement.opacity, part->smooth()});
    }
    if (shown.empty()) {
        delete oldNode;
        return nullptr;
    }
    if (apart == nullptr) {
        // What is left here is the base class's node or null, and deleting null does nothing.
        delete oldNode;
        apart = new ApartPartsNode(window());
    }
    apart->show(std::move(shown));
    return apart;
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
        // Parts that show nothing stay out of the key as they stay out of the picture, so hiding
        // one changes the key.
        if (part == nullptr || !placementOf(part, &placement))
            continue;
        const QByteArray partKey = part->pictureKey();
        if (partKey.isEmpty())
            return {};
        // Covers all that paintPicture() takes from a placement; without it, groups whose parts
        // lie a pixel apart would share one picture. QDataStream writes each key's length first,
        // so neighbouring keys cannot run together.
        out << partKey << part->size() << placement.transform << placement.clip << placement.opacity;
    }
    return key;
}

} // namespace tavrin::qml
