#include "PaintedIcon.h"

#include "ScaledPaintedItem.h"

#include <QHash>
#include <QImageReader>
#include <QQmlFile>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavrin::qml {

QImage paintedIcon(const QString& url, qreal side, const ScaledPaintedItem& item)
{
    if (url.isEmpty() || !(side > 0))
        return {};
    // Read on the GUI thread only (painted items paint there), so the cache needs no lock.
    static QHash<QString, QImage> cache;
    const qreal ratio = item.window() ? item.window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = std::max(1, int(std::lround(side * item.renderScale() * ratio)));
    const QString key = url + QLatin1Char('@') + QString::number(pixels);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QImageReader reader(QQmlFile::urlToLocalFileOrQrc(QUrl(url)));
    reader.setScaledSize(QSize(pixels, pixels));
    const QImage image = reader.read();
    cache.insert(key, image);
    return image;
}

} // namespace tavrin::qml
