#pragma once
// What the painted parts' render nodes need of the software renderer: its painter, where a node
// lies in what is rendered, and painting under the renderer's clip one rectangle at a time.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QSGRenderNode>
#include <QTransform>

class QQuickWindow;

namespace tavrin::qml {

// Whether the window's scene graph is the software one.
bool rendersInSoftware(const QQuickWindow* window);

// The painter the software renderer paints the window with, or null on any other scene graph.
QPainter* softwarePainter(QQuickWindow* window);

// The product of the node's ancestors' matrices, taken in double precision as the renderer takes
// it for its own nodes: matrix() holds it in single precision, which can round an edge lying on
// half a pixel the other way. Where the renderer starts from another root than the window's (a
// layer, an item's grab) matrix() is taken as it is. Valid while the node renders.
QTransform shownTransform(const QSGRenderNode& node);

// Calls `paint(within)` once per rectangle of the renderer's clip that meets `shown`, with the
// painter clipped to that rectangle (in window coordinates), or once with `shown` when there is no
// clip. Under a clip of several rectangles (a part around an opaque one) the raster engine cuts
// every fill and picture line by line against the clip's spans; clipped to one rectangle, it cuts
// each to that rectangle at once and takes its fast paths. The rectangles of a region do not
// overlap, so the pixels are the same. The painter's transform is left to `paint`.
template <typename Paint>
void paintClipped(QPainter* painter, const QRegion* clip, const QRect& shown, Paint&& paint)
{
    if (clip == nullptr || clip->isEmpty()) {
        paint(shown);
        return;
    }
    const QTransform entry = painter->worldTransform();
    for (const QRect& part : *clip) {
        const QRect within = part & shown;
        if (within.isEmpty())
            continue;
        painter->setWorldTransform(entry);
        painter->setClipRect(within, Qt::ReplaceClip);
        paint(within);
    }
}

// Draws `picture` over the rectangle (0, 0, size) of a node whose coordinates `toWindow` maps into
// the window, under the renderer's `clip`. Shown at its own size (as on a card of the wall), the
// picture is copied to the window 1:1: the raster engine's scaling paths would run whenever
// anything above is scaled, even at a scale that comes to 1. Any other way it is scaled, filtered
// when `smooth`. The painter's opacity is left as set.
void paintPicture(QPainter* painter, const QRegion* clip, const QTransform& toWindow, const QImage& picture,
                  const QSizeF& size, bool smooth);

} // namespace tavrin::qml
