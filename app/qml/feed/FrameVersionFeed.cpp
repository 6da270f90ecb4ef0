#include "feed/FrameVersionFeed.h"

#include "feed/FrameVersionHub.h"

#include <QQuickWindow>

namespace tavrin::qml {

FrameVersionFeed::FrameVersionFeed(QObject* parent) : QObject(parent) {}

FrameVersionFeed::~FrameVersionFeed()
{
    detach();
}

void FrameVersionFeed::setSource(QObject* source)
{
    if (source_ == source)
        return;
    detach();
    source_ = source;
    attach();
    emit sourceChanged();
}

void FrameVersionFeed::setDeviceId(const QString& id)
{
    if (deviceId_ == id)
        return;
    deviceId_ = id;
    if (hub_)
        take(hub_->currentVersion(deviceId_));
    emit deviceIdChanged();
}

void FrameVersionFeed::setWindow(QObject* window)
{
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    if (window_ == quickWindow)
        return;
    window_ = quickWindow;
    if (hub_)
        hub_->watchWindow(quickWindow);
    emit windowChanged();
}

void FrameVersionFeed::take(qint64 version)
{
    if (version_ == version)
        return;
    version_ = version;
    emit versionChanged();
}

void FrameVersionFeed::attach()
{
    hub_ = FrameVersionHub::of(source_);
    if (!hub_) {
        take(0);
        return;
    }
    hub_->add(this);
    hub_->watchWindow(window_);
    take(hub_->currentVersion(deviceId_));
}

void FrameVersionFeed::detach()
{
    if (hub_)
        hub_->remove(this);
    hub_ = nullptr;
}

} // namespace tavrin::qml
