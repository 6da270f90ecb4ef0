/*
 * Lets a caller fill rectangles without the painter: directPixels() finds the image to write to or
 * gives null, filledPixels() rounds an area to pixels, and fillPixels() cuts that to the image and
 * writes it line by line.
 */
#include "PixelFill.h"

#include <algorithm>
#include <utility>

namespace tavrin::qml {

QImage* directPixels(QPainter* painter)
{
    QPaintDevice* device = painter != nullptr ? painter->device() : nullptr;
    // The transforms differ when the painter shifts or scales its output on the way to the device;
    // its coordinates are then no pixel indices.
    if (device == nullptr || device->devType() != QInternal::Image || painter->opacity() < 1.0
        || painter->deviceTransform() != painter->worldTransform())
        return nullptr;
    // Both modes put an opaque colour down as it is.
    if (painter->compositionMode() != QPainter::CompositionMode_SourceOver
        && painter->compositionMode() != QPainter::CompositionMode_Source)
        return nullptr;
    auto* picture = static_cast<QImage*>(device);
    switch (picture->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return picture->devicePixelRatio() == 1.0 ? picture : nullptr;
    default:
        return nullptr;
    }
}

QRect filledPixels(const QRectF& area)
{
    const QRectF normal = area.normalized();
    // QRect includes its last pixel, hence the minus one: edges at 10.4 and 20.6 round to 10 and
    // 21 and give pixels 10 to 20.
    return QRect(QPoint(qRound(normal.left()), qRound(normal.top())),
                 QPoint(qRound(normal.right()) - 1, qRound(normal.bottom()) - 1));
}

void fillPixels(QImage& picture, const QRect& area, QRgb colour)
{
    const QRect within = area & picture.rect();
    if (within.isEmpty())
        return;
    // A picture being painted is never shared, so its lines are written in place without the
    // bookkeeping of bits().
    const auto lineStride = picture.bytesPerLine();
    auto* first = const_cast<uchar*>(std::as_const(picture).constBits());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(first + y * lineStride) + within.left();
        std::fill_n(line, within.width(), colour);
    }
}

} // namespace tavrin::qml
