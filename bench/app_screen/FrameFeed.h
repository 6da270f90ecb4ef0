#pragma once
// The projection's road of a frame, for the wall benchmark: each phone's newest frame is stored in
// the provider, then its entry of `frameVersions` is raised and the change is signalled, once per
// phone and frame, as the projection controller does. The versions are the feed's own, for a wall
// that reads them from the feed, or the projection double's, for windows that read the projection.
// Like the projection's session workers, the feed hands each frame's copy reduced to the box the
// phone's view last asked in beside the frame; the workers make theirs on their own threads, so
// the feed makes its two pictures' copies once per box and charges the GUI thread nothing per frame.
#include "QmlBackendGraph.h"
#include "usb/UsbFrameProvider.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <utility>

namespace tavrin::bench {

class FrameFeed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap frameVersions READ frameVersions NOTIFY frameVersionsChanged)

public:
    enum class Versions { Feed, Projection };

    FrameFeed(test::QmlBackendGraph* graph, int phones, Versions where = Versions::Feed)
        : FrameFeed(graph, numberedIds(phones), where)
    {
    }
    // Frames for the phones of these ids.
    FrameFeed(test::QmlBackendGraph* graph, QStringList ids, Versions where = Versions::Feed)
        : graph_(graph), ids_(std::move(ids)), where_(where)
    {
        // Two pictures taken in turn: every store hands the provider another frame, as decoding
        // does, without charging a 12 MB copy per frame to the GUI thread.
        frames_[0] = QImage(1170, 2532, QImage::Format_ARGB32);
        frames_[0].fill(QColor(40, 90, 200));
        frames_[1] = QImage(1170, 2532, QImage::Format_ARGB32);
        frames_[1].fill(QColor(200, 80, 150));
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(4);
        QObject::connect(&ticker_, &QTimer::timeout, this, [this] {
            const auto due = qint64(double(clock_.elapsed()) * fps_ / 1000.0);
            if (delivered_ < due) {
                deliver();
                delivered_ = due;
            }
        });
    }

    QVariantMap frameVersions() const { return versions_; }

    // Frames fall due at `fps` per second of the wall clock. A GUI thread that falls behind gets
    // the newest frame only, as a projection keeps only the newest frame per phone: the backlog
    // is dropped, so the rate reached is what the benchmarks print beside the yardstick.
    void startPaced(double fps)
    {
        fps_ = fps;
        clock_.start();
        delivered_ = 0;
        ticker_.start();
    }
    qint64 raised() const { return raised_; }

    // One frame for every phone.
    void deliver()
    {
        UsbFrameProvider* provider = graph_->frameProvider();
        for (const QString& id : std::as_const(ids_)) {
            const int picture = int(raised_ % 2);
            if (provider != nullptr)
                provider->setFrame(id, frames_[picture], reducedCopy(picture, provider->requestedBox(id)));
            versions_.insert(id, versions_.value(id).toLongLong() + 1);
            if (where_ == Versions::Projection)
                graph_->projection()->fakeFrameVersions(versions_);
            else
                emit frameVersionsChanged();
        }
        ++raised_;
    }

signals:
    void frameVersionsChanged();

private:
    QImage reducedCopy(int picture, const QSize& box)
    {
        if (!box.isValid())
            return QImage();
        auto& copies = reduced_[picture];
        auto found = copies.find(box);
        if (found == copies.end())
            found = copies.insert(box, UsbFrameProvider::reducedFrame(frames_[picture], box));
        return *found;
    }

    test::QmlBackendGraph* graph_;
    static QStringList numberedIds(int phones)
    {
        QStringList ids;
        for (int n = 0; n < phones; ++n)
            ids << QStringLiteral("p%1").arg(n);
        return ids;
    }

    QStringList ids_;
    Versions where_;
    QImage frames_[2];
    QHash<QSize, QImage> reduced_[2];
    QVariantMap versions_;
    qint64 raised_ = 0;
    QElapsedTimer clock_;
    QTimer ticker_;
    qint64 delivered_ = 0;
    double fps_ = 60.0;
};

} // namespace tavrin::bench
