#include "feed/FrameVersionHub.h"

#include "feed/FrameVersionFeed.h"

#include <QJSValue>
#include <QMetaMethod>
#include <QQuickWindow>

namespace tavrin::qml {

namespace {
const QString hubName = QStringLiteral("tavrinFrameVersionHub");

// A source declared in QML holds its map as a script value.
QVariantMap mapOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant().toMap();
    return value.toMap();
}
} // namespace

FrameVersionHub* FrameVersionHub::of(QObject* source)
{
    if (!source)
        return nullptr;
    if (auto* hub = source->findChild<FrameVersionHub*>(hubName, Qt::FindDirectChildrenOnly))
        return hub;
    const QMetaObject* meta = source->metaObject();
    const int index = meta->indexOfProperty("frameVersions");
    if (index < 0 || !meta->property(index).hasNotifySignal())
        return nullptr;
    return new FrameVersionHub(source, meta->property(index));
}

FrameVersionHub::FrameVersionHub(QObject* source, const QMetaProperty& property)
    : QObject(source), source_(source), property_(property)
{
    setObjectName(hubName);
    const int slot = metaObject()->indexOfMethod("sourceChanged()");
    QObject::connect(source, property.notifySignal(), this, metaObject()->method(slot));
}

void FrameVersionHub::add(FrameVersionFeed* feed)
{
    if (!feeds_.contains(feed))
        feeds_.append(feed);
}

void FrameVersionHub::remove(FrameVersionFeed* feed)
{
    feeds_.removeAll(feed);
}

void FrameVersionHub::watchWindow(QQuickWindow* window)
{
    if (!window || windows_.contains(window))
        return;
    // Direct: afterAnimating comes on the GUI thread just before the frame takes the scene, so
    // versions handed over here are in that very frame.
    windows_.insert(window, connect(window, &QQuickWindow::afterAnimating, this, [this] {
        if (stale_)
            deliver();
    }));
    connect(window, &QObject::destroyed, this, [this, window] { windows_.remove(window); });
}

qint64 FrameVersionHub::currentVersion(const QString& id) const
{
    return mapOf(property_.read(source_)).value(id).toLongLong();
}

bool FrameVersionHub::anyWindow() const
{
    for (auto it = windows_.cbegin(); it != windows_.cend(); ++it) {
        if (it.key()->isExposed())
            return true;
    }
    return false;
}

void FrameVersionHub::sourceChanged()
{
    if (stale_)
        return;
    stale_ = true;
    if (anyWindow()) {
        for (auto it = windows_.cbegin(); it != windows_.cend(); ++it)
            it.key()->update();
        return;
    }
    // No shown window: hand over once the events queued now have run.
    if (!turnScheduled_) {
        turnScheduled_ = true;
        QMetaObject::invokeMethod(this, [this] {
            turnScheduled_ = false;
            if (stale_)
                deliver();
        }, Qt::QueuedConnection);
    }
}

void FrameVersionHub::deliver()
{
    stale_ = false;
    ++deliveries_;
    const QVariantMap versions = mapOf(property_.read(source_));
    // A feed may leave while its version is taken (its card is destroyed by a binding).
    const QList<FrameVersionFeed*> feeds = feeds_;
    for (FrameVersionFeed* feed : feeds) {
        if (feeds_.contains(feed))
            feed->take(versions.value(feed->deviceId()).toLongLong());
    }
}

} // namespace tavrin::qml
