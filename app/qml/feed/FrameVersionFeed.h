#pragma once
// One card's frame version. The projection's `frameVersions` is a single map signalled once per
// frame of any phone; a view reading it directly re-evaluates, and converts the whole map, for
// every frame of every phone. The feeds of one source share a hub that reads the map once per
// rendered frame of their window (or once per event-loop turn while no window is known) and
// hands each feed its own device's newest version, signalling only the feeds whose version moved.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavrin::qml {

class FrameVersionHub;

class FrameVersionFeed : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Any object with a `frameVersions` map property that has a change signal.
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    // The window the version is shown in (a QQuickWindow): changes are handed over once per frame
    // it renders.
    Q_PROPERTY(QObject* window READ window WRITE setWindow NOTIFY windowChanged)
    // The device's version, 0 while the source has no entry for it (a double: exact far beyond
    // any count of frames, and a type QML knows).
    Q_PROPERTY(double version READ version NOTIFY versionChanged)

public:
    explicit FrameVersionFeed(QObject* parent = nullptr);
    ~FrameVersionFeed() override;
    FrameVersionFeed(const FrameVersionFeed&) = delete;
    FrameVersionFeed& operator=(const FrameVersionFeed&) = delete;

    QObject* source() const { return source_; }
    void setSource(QObject* source);
    QString deviceId() const { return deviceId_; }
    void setDeviceId(const QString& id);
    QObject* window() const { return window_; }
    void setWindow(QObject* window);
    double version() const { return double(version_); }

    // Called by the hub with the newest version of this feed's device.
    void take(qint64 version);

signals:
    void sourceChanged();
    void deviceIdChanged();
    void windowChanged();
    void versionChanged();

private:
    void attach();
    void detach();

    QPointer<QObject> source_;
    QString deviceId_;
    QPointer<QQuickWindow> window_;
    QPointer<FrameVersionHub> hub_;
    qint64 version_ = 0;
};

} // namespace tavrin::qml
