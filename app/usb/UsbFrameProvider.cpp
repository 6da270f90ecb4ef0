#include "usb/UsbFrameProvider.h"

#include <QMutexLocker>

namespace {

// Boxes a card may ask in at once (its own size and, while it resizes, the next): older go first.
constexpr qsizetype MaxReducedCopies = 2;

QSize fittedSize(const QImage& frame, const QSize& box)
{
    const QSize fitted = frame.size().scaled(box, Qt::KeepAspectRatio);
    return fitted.width() >= frame.width() || fitted.height() >= frame.height() ? frame.size() : fitted;
}

} // namespace

UsbFrameProvider::UsbFrameProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage UsbFrameProvider::reducedFrame(const QImage& frame, const QSize& box)
{
    if (frame.isNull() || box.width() <= 0 || box.height() <= 0)
        return QImage();
    const QSize fitted = fittedSize(frame, box);
    if (fitted == frame.size())
        return frame;
    if (frame.format() == QImage::Format_ARGB32 || frame.format() == QImage::Format_ARGB32_Premultiplied) {
        // The same bytes read as opaque pixels; the wrapper lives only for the scaling.
        const QImage opaque(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(),
                            QImage::Format_RGB32);
        return opaque.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return frame.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage UsbFrameProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Held through the scaling too, so a store never swaps the frame out from under a reader.
    const QMutexLocker locker(&mutex);
    // The URL's "?v=<version>" only makes the item reload; the frame is stored under the id.
    const QString key = id.section(QLatin1Char('?'), 0, 0);
    const auto found = latestFrames.find(key);
    const QImage image = found == latestFrames.end() ? QImage() : found->frame;
    if (size)
        *size = image.isNull() ? QSize(0, 0) : image.size();
    // An item without a source size asks with negative dimensions: it gets the frame unscaled.
    if (requestedSize.width() < 0 || requestedSize.height() < 0 || image.isNull())
        return image;
    if (requestedSize.width() == 0 || requestedSize.height() == 0)
        return QImage();

    found->requestedBox = requestedSize;
    const QSize fitted = fittedSize(image, requestedSize);
    if (fitted == image.size())
        return image;
    for (const QImage& copy : std::as_const(found->reduced)) {
        if (copy.size() == fitted)
            return copy;
    }
    const QImage copy = reducedFrame(image, requestedSize);
    if (found->reduced.size() >= MaxReducedCopies)
        found->reduced.removeFirst();
    found->reduced.append(copy);
    return copy;
}

void UsbFrameProvider::setFrame(const QString& id, const QImage& image, const QImage& reduced)
{
    const QMutexLocker locker(&mutex);
    Stored& stored = latestFrames[id];
    stored.frame = image;
    stored.reduced.clear();
    if (!reduced.isNull() && reduced.size() != image.size())
        stored.reduced.append(reduced);
}

void UsbFrameProvider::clearFrame(const QString& id)
{
    const QMutexLocker locker(&mutex);
    if (!latestFrames.isEmpty())
        latestFrames.remove(id);
}

QSize UsbFrameProvider::requestedBox(const QString& id)
{
    const QMutexLocker locker(&mutex);
    const auto found = latestFrames.constFind(id);
    return found == latestFrames.constEnd() ? QSize() : found->requestedBox;
}
