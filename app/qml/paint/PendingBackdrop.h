#pragma once
// The backdrop of a phone that is known but not streaming: a soft blue gradient with two sets of
// rings drifting apart, drawn as one opaque picture. The rings move a whole pixel at a time (some
// five times a second) on one clock shared by every backdrop, so a wall of pending phones of one
// size shares one picture per drift step and paints each step once.
#include "ScaledPaintedItem.h"

#include <QtQml/qqmlregistration.h>

namespace tavrin::qml {

class PendingBackdrop : public tavrin::qml::ScaledPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Whether the rings drift; a hidden screen sets it to false and costs nothing.
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // How far the rings have drifted, in whole pixels: 0 up to one ring spacing, then round again.
    Q_PROPERTY(int driftStep READ driftStep NOTIFY driftStepChanged)

public:
    // The distance between two rings, and the time the drift takes to cover it.
    static constexpr int kRingSpacing = 34;
    static constexpr int kDriftPeriodMs = 7000;

    explicit PendingBackdrop(QQuickItem* parent = nullptr);
    ~PendingBackdrop() override;

    bool running() const { return running_; }
    void setRunning(bool running);
    int driftStep() const { return driftStep_; }

    // Brings the drift up to the shared clock; called by the clock while running.
    void followClock(qint64 nowMs);

    void paintPicture(QPainter* painter) override;
    QByteArray pictureKey() const override;

signals:
    void runningChanged();
    void driftStepChanged();

protected:
    QCache<QByteArray, QPixmap>& pictureCache() const override;

private:
    bool running_ = false;
    int driftStep_ = 0;
    // Which eighth of a step this backdrop moves at: backdrops shown together then repaint
    // spread over the frames of a step instead of all in one.
    int stepShift_ = 0;
};

} // namespace tavrin::qml
