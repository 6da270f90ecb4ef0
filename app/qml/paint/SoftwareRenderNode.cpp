/*
 * Finds the software renderer's painter, works out where a node lies in the window, and draws a
 * picture there under the clip. A node's render step takes the painter first and stops on null,
 * then passes its transform and the clip to the drawing, which either copies pixels or scales
 * them. Nothing is kept between calls.
 */
#include "SoftwareRenderNode.h"

#include <QMatrix4x4>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGTransformNode>
#include <QVarLengthArray>

#include <cmath>

namespace tavrin::qml {

bool rendersInSoftware(const QQuickWindow* window)
{
    return window != nullptr && window->rendererInterface() != nullptr
        && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

QPainter* softwarePainter(QQuickWindow* window)
{
    if (!rendersInSoftware(window))
        return nullptr;
    return static_cast<QPainter*>(
        window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
}

QTransform shownTransform(const QSGRenderNode& node)
{
    QVarLengthArray<const QSGTransformNode*, 32> ancestors;
    for (const QSGNode* parent = node.parent(); parent != nullptr; parent = parent->parent()) {
        if (parent->type() == QSGNode::TransformNodeType)
            ancestors.append(static_cast<const QSGTransformNode*>(parent));
    }
    QTransform transform;
    // Root first, each deeper matrix goes on the left, so a point passes through the innermost one
    // first: under a parent moved by 10, a child scaled by 2 takes x = 3 to 6, then 16.
    for (auto ancestor = ancestors.rbegin(); ancestor != ancestors.rend(); ++ancestor)
        transform = (*ancestor)->matrix().toTransform() * transform;
    if (const QMatrix4x4* given = node.matrix(); given != nullptr) {
        const QTransform renderer = given->toTransform();
        const auto near = [](qreal a, qreal b) { return std::abs(a - b) < 0.01; };
        if (!near(renderer.dx(), transform.dx()) || !near(renderer.dy(), transform.dy())
            || !near(renderer.m11(), transform.m11()) || !near(renderer.m22(), transform.m22())
            || !near(renderer.m12(), transform.m12()) || !near(renderer.m21(), transform.m21()))
            return renderer;
    }
    return transform;
}

void paintPicture(QPainter* painter, const QRegion* clip, const QTransform& toWindow, const QImage& picture,
                  const QSizeF& size, bool smooth)
{
    if (picture.isNull() || size.isEmpty())
        return;
    const QRectF area(QPointF(0, 0), size);
    const QRectF placed = toWindow.mapRect(area);
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    // The picture's size is whole pixels, so up to a pixel's difference counts as equal: 100.4
    // wide at ratio 1.5 is 150.6, and a 151 pixel picture is copied. Turned or mirrored nodes are
    // not.
    const bool oneToOne = toWindow.type() <= QTransform::TxScale && toWindow.m11() > 0 && toWindow.m22() > 0
        && std::abs(placed.width() * ratio - picture.width()) < 1
        && std::abs(placed.height() * ratio - picture.height()) < 1;
    const QPoint topLeft(qRound(placed.left() * ratio), qRound(placed.top() * ratio));
    // Each call sets its own transform, because paintClipped puts the entry one back before every
    // rectangle.
    paintClipped(painter, clip, placed.toAlignedRect(), [&](const QRect&) {
        if (oneToOne) {
            // In device pixels: the picture's own.
            painter->setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
            painter->drawImage(topLeft, picture);
            return;
        }
        painter->setTransform(toWindow);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter->drawImage(area, picture, QRectF(picture.rect()));
    });
}

} // namespace tavrin::qml
