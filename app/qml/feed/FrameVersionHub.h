#pragma once
// The shared half of the frame-version feeds of one source (a child of that source, found by
// object name): it watches the source's `frameVersions` change signal, marks itself stale, and
// at the next frame of a feed's window (or the next event-loop turn) reads the map once and
// hands each feed its entry. Several changes before that frame count as one: the newest wins.
#include <QHash>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QQuickWindow;

namespace tavrin::qml {

class FrameVersionFeed;

class FrameVersionHub : public QObject {
    Q_OBJECT

public:
    // The hub of `source`, made on first use; null when the source has no such property.
    static FrameVersionHub* of(QObject* source);

    void add(FrameVersionFeed* feed);
    void remove(FrameVersionFeed* feed);
    // A feed's window changed: hand-overs follow the frames of the windows of its feeds.
    void watchWindow(QQuickWindow* window);
    // The newest version of one device, read from the source now.
    qint64 currentVersion(const QString& id) const;
    // How many times the map was read and handed out (for tests and the benchmark).
    int deliveries() const { return deliveries_; }

private:
    FrameVersionHub(QObject* source, const QMetaProperty& property);
    Q_INVOKABLE void sourceChanged();
    void deliver();
    bool anyWindow() const;

    QObject* source_;
    QMetaProperty property_;
    QList<FrameVersionFeed*> feeds_;
    QHash<QQuickWindow*, QMetaObject::Connection> windows_;
    bool stale_ = false;
    bool turnScheduled_ = false;
    int deliveries_ = 0;
};

} // namespace tavrin::qml
