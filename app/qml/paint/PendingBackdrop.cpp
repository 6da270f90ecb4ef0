#include "PendingBackdrop.h"

#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <cmath>

namespace tavrin::qml {

namespace {

constexpr int kShiftsPerStep = 8;

// One clock for every running backdrop: it ticks eight times a step while any runs.
class DriftClock {
public:
    static DriftClock& instance()
    {
        static DriftClock clock;
        return clock;
    }

    void add(PendingBackdrop* backdrop)
    {
        backdrops_.insert(backdrop);
        backdrop->followClock(now());
        if (!timer_.isActive())
            timer_.start();
    }

    void remove(PendingBackdrop* backdrop)
    {
        backdrops_.remove(backdrop);
        if (backdrops_.isEmpty())
            timer_.stop();
    }

private:
    DriftClock()
    {
        elapsed_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(PendingBackdrop::kDriftPeriodMs / PendingBackdrop::kRingSpacing / kShiftsPerStep);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 at = now();
            // A backdrop may stop while the others are told.
            const QSet<PendingBackdrop*> running = backdrops_;
            for (PendingBackdrop* backdrop : running)
                if (backdrops_.contains(backdrop))
                    backdrop->followClock(at);
        });
    }

    qint64 now() const { return elapsed_.elapsed(); }

    QElapsedTimer elapsed_;
    QTimer timer_;
    QSet<PendingBackdrop*> backdrops_;
};

} // namespace

PendingBackdrop::PendingBackdrop(QQuickItem* parent)
    : ScaledPaintedItem(parent),
      stepShift_(int(QRandomGenerator::global()->bounded(kShiftsPerStep)))
{
    // The gradient covers every pixel: nothing under the backdrop needs painting.
    setOpaquePainting(true);
}

PendingBackdrop::~PendingBackdrop()
{
    if (running_)
        DriftClock::instance().remove(this);
}

void PendingBackdrop::setRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    if (running_)
        DriftClock::instance().add(this);
    else
        DriftClock::instance().remove(this);
    emit runningChanged();
}

void PendingBackdrop::followClock(qint64 nowMs)
{
    // Eighths of a step since the clock started, this backdrop's shift added.
    const qint64 eighths = nowMs * kRingSpacing * kShiftsPerStep / kDriftPeriodMs + stepShift_;
    const int step = int((eighths / kShiftsPerStep) % kRingSpacing);
    if (step == driftStep_)
        return;
    driftStep_ = step;
    emit driftStepChanged();
    repaint();
}

void PendingBackdrop::paintPicture(QPainter* painter)
{
    const qreal w = width();
    const qreal h = height();
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, QColor(0xf0, 0xf3, 0xfa));
    gradient.setColorAt(0.56, QColor(0xe8, 0xf0, 0xfc));
    gradient.setColorAt(1, QColor(0xbf, 0xdb, 0xf8));
    painter->fillRect(QRectF(0, 0, w, h), gradient);

    struct RingCentre {
        QPointF at;
        QColor colour;
        int direction;  // outwards or inwards as the drift goes on
    };
    const RingCentre centres[] = {
        {{0.28 * w, 0.22 * h}, QColor(71, 148, 242, 43), 1},
        {{0.78 * w, 0.74 * h}, QColor(93, 131, 233, 31), -1},
    };
    const qreal reach = std::hypot(w, h) + kRingSpacing;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    for (const RingCentre& centre : centres) {
        painter->setPen(QPen(centre.colour, 1.5));
        for (int base = 0; base < reach; base += kRingSpacing) {
            const qreal radius = base + centre.direction * driftStep_;
            if (radius > 0)
                painter->drawEllipse(centre.at, radius, radius);
        }
    }
}

QByteArray PendingBackdrop::pictureKey() const
{
    return QByteArrayLiteral("pending-backdrop:") + QByteArray::number(driftStep_);
}

QCache<QByteArray, QPixmap>& PendingBackdrop::pictureCache() const
{
    // The steps in use of the wall's card size and of a window or two; older steps go first.
    static QCache<QByteArray, QPixmap> pictures(16 * 1024 * 1024);
    return pictures;
}

} // namespace tavrin::qml
