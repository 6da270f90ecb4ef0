#include "usb/UsbFrameProvider.h"

#include <QMutexLocker>

UsbFrameProvider::UsbFrameProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage UsbFrameProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Held through the scaling too, so a store never swaps the frame out from under a reader.
    const QMutexLocker locker(&mutex);
    // The URL's "?v=<version>" only makes the item reload; the frame is stored under the id.
    const QString key = id.section(QLatin1Char('?'), 0, 0);
    const QImage image = latestFrames.value(key);
    if (size)
        *size = image.isNull() ? QSize(0, 0) : image.size();
    // An item without a source size asks with negative dimensions: it gets the frame unscaled.
    if (requestedSize.width() >= 0 && requestedSize.height() >= 0 && !image.isNull())
        return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void UsbFrameProvider::setFrame(const QString& id, const QImage& image)
{
    const QMutexLocker locker(&mutex);
    latestFrames.insert(id, image);
}

void UsbFrameProvider::clearFrame(const QString& id)
{
    const QMutexLocker locker(&mutex);
    if (!latestFrames.isEmpty())
        latestFrames.remove(id);
}
