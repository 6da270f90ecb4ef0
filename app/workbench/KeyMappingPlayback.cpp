// Playing mappings as touches: taps, double taps, long presses and swipes on single-shot timers,
// "hold" touches that stay down until their key is released, and switching mapping on and off.
#include "workbench/KeyMappingController.h"

#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"

#include <QTimer>

#include <algorithm>

namespace {

const QString down = QStringLiteral("down");
const QString move = QStringLiteral("move");
const QString up = QStringLiteral("up");
constexpr int defaultDuration = 120;
constexpr int tapHoldMs = 50;
constexpr int doubleGapMs = 65;
constexpr int swipeMoveMs = 16;
constexpr int swipeMinimumRestMs = 20;
// Delays this long come from the operator's duration, where a few milliseconds do not matter:
// they may ride on the event loop's coarse wake-ups.
constexpr int coarseFromMs = 2000;

Qt::TimerType timerTypeFor(int delayMs)
{
    return delayMs < coarseFromMs ? Qt::PreciseTimer : Qt::CoarseTimer;
}

// A stored duration that was edited by hand to a negative value still ends its touch.
int durationOf(const QVariantMap& mapping)
{
    return std::max(0, mapping.value(QStringLiteral("duration"), defaultDuration).toInt());
}

QPointF pointOf(const QVariantMap& mapping, const QString& xName, const QString& yName)
{
    return {mapping.value(xName).toDouble() / 100.0, mapping.value(yName).toDouble() / 100.0};
}

} // namespace

void KeyMappingController::dispatch(const QVariantMap& mapping, const QString& id)
{
    const QPointF start = pointOf(mapping, QStringLiteral("x"), QStringLiteral("y"));
    const QPointF end = pointOf(mapping, QStringLiteral("x2"), QStringLiteral("y2"));
    const int duration = durationOf(mapping);
    const QString action = mapping.value(QStringLiteral("action")).toString();
    // Every step goes to the phone the playback started on, whatever becomes active meanwhile.
    UsbControlController* control = control_;
    const auto send = [control, id](const QString& what, QPointF point) { control->touch(id, what, point.x(), point.y()); };

    send(down, start);
    if (action == QLatin1String("double")) {
        QTimer::singleShot(tapHoldMs, Qt::PreciseTimer, this, [this, send, start] {
            send(up, start);
            QTimer::singleShot(doubleGapMs, Qt::PreciseTimer, this, [this, send, start] {
                send(down, start);
                QTimer::singleShot(tapHoldMs, Qt::PreciseTimer, this, [send, start] { send(up, start); });
            });
        });
    } else if (action == QLatin1String("long")) {
        QTimer::singleShot(duration, timerTypeFor(duration), this, [send, start] { send(up, start); });
    } else if (action == QLatin1String("swipe")) {
        const int rest = std::max(duration - swipeMoveMs, swipeMinimumRestMs);
        QTimer::singleShot(swipeMoveMs, Qt::PreciseTimer, this, [this, send, end, rest] {
            send(move, end);
            QTimer::singleShot(rest, timerTypeFor(rest), this, [send, end] { send(up, end); });
        });
    } else {
        QTimer::singleShot(tapHoldMs, Qt::PreciseTimer, this, [send, start] { send(up, start); });
    }
    const QString name = mapping.value(QStringLiteral("name")).toString();
    setStatus(QStringLiteral("已发送映射：%1").arg(name));
    record(id, QStringLiteral("触发 %1 · %2").arg(mapping.value(QStringLiteral("key")).toString(), name));
}

bool KeyMappingController::pressKey(const QString& key)
{
    const QString held = key.toLower();
    if (heldTouches_.contains(held))
        return true;
    const QVariantMap mapping = mappingForKey(key);
    const QString id = model_->activeId();
    if (mapping.isEmpty()) {
        setStatus(QStringLiteral("没有为按键 %1 配置映射").arg(key));
        return false;
    }
    if (!control_->readyFor(id)) {
        setStatus(QStringLiteral("目标设备尚未准备好 USB 控制"));
        return false;
    }
    if (mapping.value(QStringLiteral("action")).toString() == QLatin1String("hold")) {
        const QPointF point = pointOf(mapping, QStringLiteral("x"), QStringLiteral("y"));
        control_->touch(id, down, point.x(), point.y());
        heldTouches_.insert(held, HeldTouch{id, point});
        setStatus(QStringLiteral("已按住 %1；松开按键结束触控").arg(key));
        return true;
    }
    dispatch(mapping, id);
    return true;
}

void KeyMappingController::releaseKey(const QString& key)
{
    const auto found = heldTouches_.constFind(key.toLower());
    if (found == heldTouches_.cend())
        return;
    const HeldTouch touch = found.value();
    heldTouches_.erase(found);
    control_->touch(touch.deviceId, up, touch.point.x(), touch.point.y());
    setStatus(QStringLiteral("已结束按住触控"));
}

bool KeyMappingController::executeKey(const QString& key)
{
    const bool result = pressKey(key);
    if (result && heldTouches_.contains(key.toLower())) {
        const int duration = durationOf(mappingForKey(key));
        QTimer::singleShot(duration, timerTypeFor(duration), this, [this, key] { releaseKey(key); });
    }
    return result;
}

void KeyMappingController::releaseAll()
{
    const QStringList keys = heldTouches_.keys();
    for (const QString& key : keys)
        releaseKey(key);
    pressedMappedKeys_.clear();
}

void KeyMappingController::setEnabled(bool on)
{
    if (enabled_ == on)
        return;
    if (!on)
        releaseAll();
    enabled_ = on;
    emit changed();
}
