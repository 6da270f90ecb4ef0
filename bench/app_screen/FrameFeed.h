#pragma once
// The projection's road of a frame, for the wall benchmark: each phone's newest frame is stored in
// the provider, then its entry of `frameVersions` is raised and the change is signalled, once per
// phone and frame, as the projection controller does. The versions are the feed's own, for a wall
// that reads them from the feed, or the projection double's, for windows that read the projection.
#include "QmlBackendGraph.h"

#include <QImage>
#include <QObject>
#include <QVariantMap>

namespace tavrin::bench {

class FrameFeed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap frameVersions READ frameVersions NOTIFY frameVersionsChanged)

public:
    enum class Versions { Feed, Projection };

    FrameFeed(test::QmlBackendGraph* graph, int phones, Versions where = Versions::Feed)
        : graph_(graph), phones_(phones), where_(where)
    {
        // Two pictures taken in turn: every store hands the provider another frame, as decoding
        // does, without charging a 12 MB copy per frame to the GUI thread.
        frames_[0] = QImage(1170, 2532, QImage::Format_ARGB32);
        frames_[0].fill(QColor(40, 90, 200));
        frames_[1] = QImage(1170, 2532, QImage::Format_ARGB32);
        frames_[1].fill(QColor(200, 80, 150));
    }

    QVariantMap frameVersions() const { return versions_; }
    qint64 raised() const { return raised_; }

    // One frame for every phone.
    void deliver()
    {
        for (int n = 0; n < phones_; ++n) {
            const QString id = QStringLiteral("p%1").arg(n);
            graph_->setFrameImage(id, frames_[raised_ % 2]);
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
    test::QmlBackendGraph* graph_;
    int phones_;
    Versions where_;
    QImage frames_[2];
    QVariantMap versions_;
    qint64 raised_ = 0;
};

} // namespace tavrin::bench
