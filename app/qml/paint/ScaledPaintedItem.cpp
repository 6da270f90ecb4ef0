#include "ScaledPaintedItem.h"

#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>

#include <cmath>
#include <memory>

namespace tavrin::qml {

namespace {

// On the software renderer an item's picture goes on screen as an image node over a texture that
// every item showing the same picture shares, instead of a painted node with a copy of its own.
// The node keeps its texture alive; the texture leaves the list of shown ones with its last node.
class SharedPictureNode final : public QSGNode {
public:
    explicit SharedPictureNode(QSGImageNode* image) : image_(image) { appendChildNode(image_); }
    ~SharedPictureNode() override
    {
        // The image node goes first: it points at the texture without owning it.
        removeChildNode(image_);
        delete image_;
    }

    QSGImageNode* image() const { return image_; }
    const QByteArray& key() const { return key_; }
    void show(QByteArray key, std::shared_ptr<QSGTexture> texture)
    {
        image_->setTexture(texture.get());
        texture_ = std::move(texture);
        key_ = std::move(key);
    }

private:
    QSGImageNode* image_;
    std::shared_ptr<QSGTexture> texture_;
    QByteArray key_;
};

// The textures some node shows, by picture. Scene graph nodes are made, changed and deleted
// while the GUI thread is blocked, on the thread that renders, so the list needs no lock. It is
// never deleted: a node may outlive static destruction.
QHash<QByteArray, std::weak_ptr<QSGTexture>>& shownTextures()
{
    static auto* textures = new QHash<QByteArray, std::weak_ptr<QSGTexture>>;
    return *textures;
}

std::shared_ptr<QSGTexture> shownTexture(const QByteArray& key)
{
    const auto found = shownTextures().constFind(key);
    return found != shownTextures().cend() ? found->lock() : nullptr;
}

std::shared_ptr<QSGTexture> makeTexture(QQuickWindow* window, const QByteArray& key, const QPixmap& picture)
{
    QSGTexture* made = window->createTextureFromImage(picture.toImage());
    if (made == nullptr)
        return nullptr;
    std::shared_ptr<QSGTexture> texture(made, [key](QSGTexture* gone) {
        shownTextures().remove(key);
        delete gone;
    });
    shownTextures().insert(key, texture);
    return texture;
}

bool rendersInSoftware(const QQuickWindow* window)
{
    return window != nullptr && window->rendererInterface() != nullptr
        && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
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
    // A pixmap, as the item's own picture is: glyphs are rasterised as they would be there. An
    // opaque item paints every pixel, and its picture, without alpha, shows as opaque.
    auto* made = new QPixmap(texture);
    if (!opaquePainting())
        made->fill(Qt::transparent);
    QPainter own(made);
    if (antialiasing())
        own.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    own.scale(texture.width() / width(), texture.height() / height());
    paintPicture(&own);
    own.end();
    // Larger than the whole cache: deleted by it, painted directly.
    return pictures.insert(key, made, qsizetype(texture.width()) * texture.height() * 4) ? made : nullptr;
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
    auto* shared = dynamic_cast<SharedPictureNode*>(oldNode);
    const QByteArray key = rendersInSoftware(window()) && width() > 0 && height() > 0 ? sharedPictureKey() : QByteArray();
    bool sharing = !key.isEmpty();
    std::shared_ptr<QSGTexture> texture;
    if (sharing && (shared == nullptr || shared->key() != key)) {
        texture = shownTexture(key);
        if (texture == nullptr)
            if (const QPixmap* picture = sharedPicture())
                texture = makeTexture(window(), key, *picture);
        sharing = texture != nullptr;  // else the item paints a node of its own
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
        shared = new SharedPictureNode(window()->createImageNode());
        shared->image()->setOwnsTexture(false);
    }
    if (texture != nullptr)
        shared->show(key, std::move(texture));
    // Where and how the painted node would draw its picture.
    shared->image()->setRect(QRectF(0, 0, qRound(width()), qRound(height())));
    shared->image()->setSourceRect(QRectF(QPointF(0, 0), shared->image()->texture()->textureSize()));
    shared->image()->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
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
