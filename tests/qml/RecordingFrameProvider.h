#pragma once
// The real "usbframe" provider, noting the size each request asked for, per phone, so a test can
// tell which pictures an item asked for and in what order, from the first forgetRequests on.
#include "usb/UsbFrameProvider.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>

namespace tavrin::test {

class RecordingFrameProvider : public UsbFrameProvider {
public:
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        if (noting_.load(std::memory_order_relaxed)) {
            const QMutexLocker locker(&requestsMutex_);
            requests_[id.section(QLatin1Char('?'), 0, 0)].append(
                QStringLiteral("%1x%2").arg(requestedSize.width()).arg(requestedSize.height()));
        }
        return UsbFrameProvider::requestImage(id, size, requestedSize);
    }

    // Each request's size as "WxH" ("-1x-1" for the full frame), oldest first.
    QStringList requests(const QString& id) const
    {
        const QMutexLocker locker(&requestsMutex_);
        return requests_.value(id);
    }
    // Starts the lists afresh. Nothing is noted before the first call, so a long run that never
    // asks (a wall benchmark's thousands of frames a second) keeps no list.
    void forgetRequests()
    {
        const QMutexLocker locker(&requestsMutex_);
        requests_.clear();
        noting_ = true;
    }

private:
    std::atomic<bool> noting_ = false;
    mutable QMutex requestsMutex_;
    QHash<QString, QStringList> requests_;
};

} // namespace tavrin::test
