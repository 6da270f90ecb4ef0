#pragma once
// Filling whole pixels of the software renderer's picture directly. The raster engine fills an
// unsmoothed rectangle one call per line, whatever its width: a tile's narrow edges cost a call
// per pixel of their height. Where the painter would give exactly the pixels written here (an
// opaque colour, no fading, nothing but a move and a scale between the window and its picture)
// the parts are written line by line at once.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QTransform>

namespace tavrin::qml {

// The picture the painter paints on, when an opaque colour written into it gives what the painter
// would give (a 32-bit picture at pixel ratio 1, painted on as it is, unfaded, in a mode that
// puts an opaque colour down unchanged); null otherwise.
QImage* directPixels(QPainter* painter);

// The pixels the raster engine fills for `area` (in window coordinates) unsmoothed: those whose
// index lies between its edges rounded to the nearest whole pixel.
QRect filledPixels(const QRectF& area);

// Writes `colour` (opaque) into the pixels of `area` that lie in the picture.
void fillPixels(QImage& picture, const QRect& area, QRgb colour);

} // namespace tavrin::qml
