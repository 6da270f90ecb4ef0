#include "RoundedTile.h"

#include "AssignChanged.h"
#include "PixelFill.h"
#include "SoftwareRenderNode.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRenderNode>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrin::qml {

namespace {

// What a tile looks like, copied to its node when the scene is synchronised.
struct TileLook {
    QSizeF size;
    QColor fill;
    QColor border;
    qreal borderWidth = 0;
    qreal radius = 0;
    QRectF inner;
    QColor innerColor;
    // The backdrop's gradient, spanning [backdropTop, backdropTop + backdropHeight] of the window.
    bool hasBackdrop = false;
    QGradientStops stops;
    qreal backdropTop = 0;
    qreal backdropHeight = 0;

    bool operator==(const TileLook&) const = default;
};

// Paints with the software renderer's painter, in the tile's coordinates: the backdrop where the
// tile leaves it showing, the border, a picture of the rounded corner in each corner, the fill.
class RoundedTileNode final : public QSGRenderNode {
public:
    explicit RoundedTileNode(QQuickWindow* window) : window_(window) {}

    void setLook(const TileLook& look)
    {
        if (look == look_)
            return;
        look_ = look;
        corner_ = QImage();
        backdropBrush_ = QBrush();
        backdropLines_.clear();
        markDirty(QSGNode::DirtyMaterial);
    }

    StateFlags changedStates() const override { return {}; }

    RenderingFlags flags() const override
    {
        // Only a tile that paints its corners covers its whole rectangle.
        return look_.hasBackdrop ? RenderingFlags(BoundedRectRendering | OpaqueRendering) : BoundedRectRendering;
    }

    QRectF rect() const override { return QRectF(QPointF(0, 0), look_.size); }

    void render(const RenderState* state) override
    {
        QPainter* painter = softwarePainter(window_);
        if (painter == nullptr || look_.size.isEmpty())
            return;
        const QTransform toWindow = shownTransform(*this);
        const QRect shown = toWindow.mapRect(QRectF(QPointF(0, 0), look_.size)).toAlignedRect();
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing, false);
        // Pixels are written straight only inside the renderer's clip: without one, the painter's
        // own clip is all that bounds the tile.
        const QRegion* clip = state->clipRegion();
        const bool clipped = clip != nullptr && !clip->isEmpty();
        paintClipped(painter, clip, shown, [&](const QRect& within) {
            painter->setTransform(toWindow);
            paintTile(painter, toWindow, within, clipped);
        });
    }

private:
    void paintTile(QPainter* painter, const QTransform& toWindow, const QRect& within, bool clipped)
    {
        const qreal w = look_.size.width();
        const qreal h = look_.size.height();
        // A whole number of pixels, never more than half the shorter side.
        const qreal r = std::floor(std::min(std::min(w, h) * 0.5, look_.radius));
        const qreal bw = std::min(look_.borderWidth, w * 0.5);
        const qreal bh = std::min(look_.borderWidth, h * 0.5);
        const QRectF corners[] = {QRectF(0, 0, r, r), QRectF(w - r, 0, r, r), QRectF(0, h - r, r, r),
                                  QRectF(w - r, h - r, r, r)};

        // Parts that miss the rectangle painted in are skipped before the painter sees them; an
        // opaque part is written straight into the picture where that gives the painter's pixels.
        QImage* pixels = clipped && toWindow.type() <= QTransform::TxScale ? directPixels(painter) : nullptr;
        const QRectF target(within);
        const auto fill = [&](const QRectF& area, const QColor& color) {
            if (!area.isValid())
                return;
            const QRectF shown = toWindow.mapRect(area);
            if (!shown.intersects(target))
                return;
            if (pixels != nullptr && color.alpha() == 255)
                fillPixels(*pixels, filledPixels(shown) & within, color.rgba());
            else
                painter->fillRect(area, color);
        };
        if (look_.hasBackdrop)
            paintBackdrop(painter, pixels, toWindow, corners, r > 0, within);

        // The border, the corners over it and the fill last, over the border's inner edge: where a
        // thin border's edges round to the same pixel the fill keeps it, as a rectangle's does.
        if (look_.borderWidth > 0) {
            fill(QRectF(QPointF(r, 0), QPointF(w - r, bh)), look_.border);
            fill(QRectF(QPointF(r, h - bh), QPointF(w - r, h)), look_.border);
            fill(QRectF(QPointF(0, r), QPointF(bw, h - r)), look_.border);
            fill(QRectF(QPointF(w - bw, r), QPointF(w, h - r)), look_.border);
        }
        if (r > 0) {
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
            const QImage& picture = cornerPicture(r, ratio);
            const qreal side = std::round(r * ratio);
            const QPointF sources[] = {{0, 0}, {side, 0}, {0, side}, {side, side}};
            for (int index = 0; index < 4; ++index) {
                if (toWindow.mapRect(corners[index]).intersects(target))
                    painter->drawImage(corners[index], picture, QRectF(sources[index], QSizeF(side, side)));
            }
        }
        // A column between the corners (inside a border thicker than the radius) and the two
        // sides between the corners.
        const qreal column = std::max(r, bw);
        fill(QRectF(QPointF(column, bh), QPointF(w - column, h - bh)), look_.fill);
        if (r > bw) {
            fill(QRectF(QPointF(bw, r), QPointF(r, h - r)), look_.fill);
            fill(QRectF(QPointF(w - r, r), QPointF(w - bw, h - r)), look_.fill);
        }
        if (!look_.inner.isEmpty())
            fill(look_.inner, look_.innerColor);
    }

    // The backdrop where the tile leaves it showing: in the corners, and in the window pixels its
    // edges only partly cover. The renderer takes an opaque node to paint every pixel it touches,
    // so it repaints nothing under them: they are painted here first, in window coordinates, as
    // the backdrop paints them, and the tile's own parts go over them.
    void paintBackdrop(QPainter* painter, QImage* pixels, const QTransform& toWindow, const QRectF (&corners)[4],
                       bool rounded, const QRect& within)
    {
        const QRectF shown = toWindow.mapRect(QRectF(QPointF(0, 0), look_.size));
        const QRect touched = shown.toAlignedRect();
        const int left = int(std::ceil(shown.left()));
        const int top = int(std::ceil(shown.top()));
        const int right = int(std::floor(shown.right()));
        const int bottom = int(std::floor(shown.bottom()));
        QRect areas[8];
        int count = 0;
        const auto add = [&](const QRect& area) {
            if (!area.isEmpty() && area.intersects(within))
                areas[count++] = area;
        };
        add(QRect(QPoint(touched.left(), touched.top()), QPoint(touched.right(), top - 1)));
        add(QRect(QPoint(touched.left(), bottom), QPoint(touched.right(), touched.bottom())));
        add(QRect(QPoint(touched.left(), top), QPoint(left - 1, bottom - 1)));
        add(QRect(QPoint(right, top), QPoint(touched.right(), bottom - 1)));
        if (rounded) {
            for (const QRectF& corner : corners)
                add(toWindow.mapRect(corner).toAlignedRect() & touched);
        }
        if (count == 0)
            return;
        if (pixels != nullptr && backdropIsOpaque()) {
            // The gradient is vertical: each line of an area takes one colour.
            const std::vector<QRgb>& colours = backdropLines(pixels->height());
            for (int index = 0; index < count; ++index) {
                const QRect area = areas[index] & within & pixels->rect();
                for (int y = area.top(); y <= area.bottom(); ++y)
                    fillPixels(*pixels, QRect(area.left(), y, area.width(), 1), colours[std::size_t(y)]);
            }
            return;
        }
        painter->setTransform(QTransform());
        const QBrush& brush = backdropBrush();
        for (int index = 0; index < count; ++index)
            painter->fillRect(areas[index], brush);
        painter->setTransform(toWindow);
    }

    bool backdropIsOpaque() const
    {
        return std::all_of(look_.stops.cbegin(), look_.stops.cend(),
                           [](const QGradientStop& stop) { return stop.second.alpha() == 255; });
    }

    // The backdrop's colour on each line of a picture `height` lines high, painted once by the
    // same brush in the same place as the painter paints the backdrop, so the colours are its own.
    const std::vector<QRgb>& backdropLines(int height)
    {
        if (int(backdropLines_.size()) != height) {
            QImage column(1, std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&column);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(column.rect(), backdropBrush());
            painter.end();
            backdropLines_.resize(std::size_t(height));
            for (int y = 0; y < height; ++y)
                backdropLines_[std::size_t(y)] = column.pixel(0, y);
        }
        return backdropLines_;
    }

    const QBrush& backdropBrush()
    {
        if (backdropBrush_.style() == Qt::NoBrush) {
            QLinearGradient gradient(QPointF(0, look_.backdropTop), QPointF(0, look_.backdropTop + look_.backdropHeight));
            gradient.setStops(look_.stops);
            backdropBrush_ = QBrush(gradient);
        }
        return backdropBrush_;
    }

    // A disc of the border colour with a disc of the fill inside it, whose quarters are the corners.
    const QImage& cornerPicture(qreal r, qreal ratio)
    {
        const int side = int(std::round(2 * r * ratio));
        if (corner_.width() == side && corner_.devicePixelRatio() == ratio)
            return corner_;
        corner_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        corner_.setDevicePixelRatio(ratio);
        corner_.fill(Qt::transparent);
        QPainter disc(&corner_);
        disc.setRenderHint(QPainter::Antialiasing);
        disc.setCompositionMode(QPainter::CompositionMode_Source);
        disc.setPen(Qt::NoPen);
        const QRectF whole(0, 0, 2 * r, 2 * r);
        if (look_.borderWidth > 0) {
            disc.setBrush(look_.border);
            disc.drawRoundedRect(whole, r, r);
        }
        if (r > look_.borderWidth) {
            const qreal inset = look_.borderWidth;
            disc.setBrush(look_.fill);
            disc.drawRoundedRect(whole.marginsRemoved(QMarginsF(inset, inset, inset, inset)), r, r);
        }
        return corner_;
    }

    QQuickWindow* window_;
    TileLook look_;
    QImage corner_;
    QBrush backdropBrush_;
    std::vector<QRgb> backdropLines_;
};

} // namespace

RoundedTile::RoundedTile(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void RoundedTile::setColor(const QColor& color)
{
    if (assignChanged(color_, color))
        lookUpdated();
}

void RoundedTile::setBorderColor(const QColor& color)
{
    if (assignChanged(borderColor_, color))
        lookUpdated();
}

void RoundedTile::setBorderWidth(qreal width)
{
    if (assignChanged(borderWidth_, std::max<qreal>(0, width)))
        lookUpdated();
}

void RoundedTile::setRadius(qreal radius)
{
    if (assignChanged(radius_, std::max<qreal>(0, radius)))
        lookUpdated();
}

void RoundedTile::setInnerRect(const QRectF& rect)
{
    if (assignChanged(innerRect_, rect))
        lookUpdated();
}

void RoundedTile::setInnerColor(const QColor& color)
{
    if (assignChanged(innerColor_, color))
        lookUpdated();
}

void RoundedTile::setBackdrop(QQuickItem* backdrop)
{
    if (backdrop_ == backdrop)
        return;
    if (backdrop_)
        disconnect(backdrop_, nullptr, this, nullptr);
    backdrop_ = backdrop;
    // The backdrop's place in the window is read when the tile is synchronised; the wall's
    // backdrop moves and resizes itself, and a resize or move of it repaints the tile.
    if (backdrop_) {
        connect(backdrop_, &QQuickItem::yChanged, this, &QQuickItem::update);
        connect(backdrop_, &QQuickItem::heightChanged, this, &QQuickItem::update);
    }
    emit backdropChanged();
    update();
}

void RoundedTile::setBackdropStops(const QVariantList& stops)
{
    if (backdropStopList_ == stops)
        return;
    backdropStopList_ = stops;
    backdropStops_.clear();
    for (const QVariant& stop : stops) {
        const QVariantMap entry = stop.toMap();
        const QColor color = entry.value(QStringLiteral("color")).value<QColor>();
        bool hasPosition = false;
        const qreal position = entry.value(QStringLiteral("position")).toReal(&hasPosition);
        if (hasPosition && color.isValid())
            backdropStops_.append({std::clamp<qreal>(position, 0, 1), color});
    }
    std::stable_sort(backdropStops_.begin(), backdropStops_.end(),
                     [](const QGradientStop& a, const QGradientStop& b) { return a.first < b.first; });
    emit backdropChanged();
    update();
}

void RoundedTile::lookUpdated()
{
    emit lookChanged();
    update();
}

void RoundedTile::updatePaintsItself()
{
    if (assignChanged(paintsItself_, rendersInSoftware(window())))
        emit paintsItselfChanged();
}

QSGNode* RoundedTile::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (!paintsItself_ || width() <= 0 || height() <= 0) {
        delete oldNode;
        return nullptr;
    }
    auto* node = static_cast<RoundedTileNode*>(oldNode);
    if (node == nullptr)
        node = new RoundedTileNode(window());
    TileLook look;
    look.size = size();
    look.fill = color_;
    look.border = borderColor_.alpha() > 0 ? borderColor_ : color_;
    look.borderWidth = borderColor_.alpha() > 0 ? borderWidth_ : 0;
    look.radius = radius_;
    if (innerColor_.alpha() > 0 && innerRect_.isValid()) {
        look.inner = innerRect_ & QRectF(QPointF(0, 0), size());
        look.innerColor = innerColor_;
    }
    // A tile of a see-through colour cannot cover what lies under it.
    if (backdrop_ && !backdropStops_.isEmpty() && color_.alpha() == 255 && look.border.alpha() == 255) {
        const QRectF place = backdrop_->mapRectToScene(QRectF(0, 0, backdrop_->width(), backdrop_->height()));
        look.hasBackdrop = true;
        look.stops = backdropStops_;
        look.backdropTop = place.top();
        look.backdropHeight = place.height();
    }
    node->setLook(look);
    return node;
}

void RoundedTile::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void RoundedTile::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        updatePaintsItself();
        update();
    }
}

} // namespace tavrin::qml
