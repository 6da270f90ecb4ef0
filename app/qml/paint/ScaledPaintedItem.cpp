#include "ScaledPaintedItem.h"

#include "SoftwareRenderNode.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRenderNode>

#include <cmath>
#include <memory>

namespace tavrin::qml {

namespace {

// On the software renderer an item's picture goes on screen through a render node over a picture
// that every item showing the same one shares, instead of a painted node with a copy of its own;
// the renderer's own image nodes would scale it even where it is shown at its own size. The node
// keeps its picture alive; the picture leaves the list of shown ones with its last node.
class SharedPictureNode final : public QSGRenderNode {
public:
    explicit SharedPictureNode(QQuickWindow* window) : window_(window) {}

    const QByteArray& key() const { return key_; }
    void show(QByteArray key, std::shared_ptr<const QImage> picture)
    {
        picture_ = std::move(picture);
        key_ = std::move(key);
        opaque_ = !picture_->hasAlphaChannel();
        markDirty(QSGNode::DirtyMaterial);
    }
    // Where the picture goes, in the item's coordinates, and whether a scaled one is filtered.
    void place(const QSizeF& size, bool smooth)
    {
        if (size == size_ && smooth == smooth_)
            return;
        size_ = size;
        smooth_ = smooth;
        markDirty(QSGNode::DirtyMaterial);
    }

    StateFlags changedStates() const override { return {}; }

    RenderingFlags flags() const override
    {
        // A picture without alpha covers its rectangle (the renderer itself takes a faded or
        // turned node for one that does not).
        return opaque_ ? RenderingFlags(BoundedRectRendering | OpaqueRendering) : BoundedRectRendering;
    }

    QRectF rect() const override { return QRectF(QPointF(0, 0), size_); }

    void render(const RenderState* state) override
    {
        QPainter* painter = softwarePainter(window_);
        if (painter == nullptr || picture_ == nullptr)
            return;
        painter->setOpacity(inheritedOpacity());
        paintPicture(painter, state->clipRegion(), shownTransform(*this), *picture_, size_, smooth_);
    }

private:
    QQuickWindow* window_;
    std::shared_ptr<const QImage> picture_;
    QByteArray key_;
    QSizeF size_;
    bool smooth_ = false;
    bool opaque_ = false;
};

// The pictures some node shows, by key. Scene graph nodes are made, changed and deleted while the
// GUI thread is blocked, on the thread that renders, so the list needs no lock. It is never
// deleted: a node may outlive static destruction.
QHash<QByteArray, std::weak_ptr<const QImage>>& shownPictures()
{
    static auto* pictures = new QHash<QByteArray, std::weak_ptr<const QImage>>;
    return *pictures;
}

std::shared_ptr<const QImage> shownPicture(const QByteArray& key)
{
    const auto found = shownPictures().constFind(key);
    return found != shownPictures().cend() ? found->lock() : nullptr;
}

std::shared_ptr<const QImage> makeShownPicture(const QByteArray& key, const QPixmap& pixmap)
{
    QImage image = pixmap.toImage();
    if (image.isNull())
        return nullptr;
    image.setDevicePixelRatio(1);
    std::shared_ptr<const QImage> picture(new QImage(std::move(image)), [key](const QImage* gone) {
        shownPictures().remove(key);
        delete gone;
    });
    shownPictures().insert(key, picture);
    return picture;
}

} // namespace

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
    const QPixmap* picture = sharedPicture();
    if (picture == nullptr) {
        paintPicture(painter);
        return;
    }
    painter->drawPixmap(QRectF(0, 0, width(), height()), *picture, QRectF(picture->rect()));
}

QByteArray ScaledPaintedItem::sharedPictureKey() const
{
    const QByteArray key = pictureKey();
    const QSize texture = textureSize();
    if (key.isEmpty() || texture.isEmpty())
        return {};
    return key + '|' + QByteArray::number(width()) + 'x' + QByteArray::number(height()) + '@'
        + QByteArray::number(texture.width()) + 'x' + QByteArray::number(texture.height());
}

const QPixmap* ScaledPaintedItem::sharedPicture()
{
    const QByteArray key = sharedPictureKey();
    if (key.isEmpty())
        return nullptr;
    QCache<QByteArray, QPixmap>& pictures = pictureCache();
    if (const QPixmap* picture = pictures.object(key))
        return picture;
    const QSize texture = textureSize();
    auto* made = new QPixmap(paintedPixmap());
    // Larger than the whole cache: deleted by it, painted directly.
    return pictures.insert(key, made, qsizetype(texture.width()) * texture.height() * 4) ? made : nullptr;
}

QPixmap ScaledPaintedItem::paintedPixmap()
{
    const QSize texture = textureSize();
    // A pixmap, as the item's own picture is: glyphs are rasterised as they would be there. An
    // opaque item paints every pixel, and its picture, without alpha, shows as opaque.
    QPixmap made(texture);
    if (!opaquePainting())
        made.fill(Qt::transparent);
    QPainter own(&made);
    if (antialiasing())
        own.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    own.scale(texture.width() / width(), texture.height() / height());
    paintPicture(&own);
    own.end();
    return made;
}

std::shared_ptr<const QImage> ScaledPaintedItem::sharedShownPicture(const QByteArray& key)
{
    std::shared_ptr<const QImage> picture = shownPicture(key);
    if (picture == nullptr)
        if (const QPixmap* painted = sharedPicture())
            picture = makeShownPicture(key, *painted);
    return picture;
}

std::shared_ptr<const QImage> ScaledPaintedItem::pictureForNode()
{
    if (width() <= 0 || height() <= 0 || textureSize().isEmpty())
        return nullptr;
    if (const QByteArray key = sharedPictureKey(); !key.isEmpty()) {
        if (std::shared_ptr<const QImage> picture = sharedShownPicture(key))
            return picture;
    }
    if (ownPicture_ == nullptr || ownPictureStale_ || ownPicture_->size() != textureSize()) {
        QImage image = paintedPixmap().toImage();
        image.setDevicePixelRatio(1);
        ownPicture_ = std::make_shared<const QImage>(std::move(image));
        ownPictureStale_ = false;
    }
    return ownPicture_;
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
    ownPictureStale_ = true;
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
    auto* shared = dynamic_cast<SharedPictureNode*>(oldNode);
    const QByteArray key = rendersInSoftware(window()) && width() > 0 && height() > 0 ? sharedPictureKey() : QByteArray();
    bool sharing = !key.isEmpty();
    std::shared_ptr<const QImage> picture;
    if (sharing && (shared == nullptr || shared->key() != key)) {
        picture = sharedShownPicture(key);
        sharing = picture != nullptr;  // else the item paints a node of its own
    }
    if (!sharing) {
        if (shared != nullptr) {
            delete shared;
            oldNode = nullptr;
        }
        return QQuickPaintedItem::updatePaintNode(oldNode, data);
    }
    if (shared == nullptr) {
        delete oldNode;
        shared = new SharedPictureNode(window());
    }
    if (picture != nullptr)
        shared->show(key, std::move(picture));
    // Where and how the painted node would draw its picture.
    shared->place(QSizeF(qRound(width()), qRound(height())), smooth());
    return shared;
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
