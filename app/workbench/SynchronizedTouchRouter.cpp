#include "workbench/SynchronizedTouchRouter.h"

#include <cmath>
#include <utility>

namespace {

const QString Down = QStringLiteral("down");
const QString Move = QStringLiteral("move");
const QString Up = QStringLiteral("up");

bool validPoint(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y) && x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0;
}

} // namespace

SynchronizedTouchRouter::SynchronizedTouchRouter(ReadyCallback readyCallback, IdentityCallback identityCallback,
                                                 SendCallback sendCallback)
    : ready(std::move(readyCallback)), identity(std::move(identityCallback)), send(std::move(sendCallback))
{
}

SynchronizedTouchRouter::~SynchronizedTouchRouter() { cancel(); }

bool SynchronizedTouchRouter::stillValid(const Target& target) const
{
    return ready(target.id) && identity(target.id) == target.identity;
}

SynchronizedTouchRouter::Target* SynchronizedTouchRouter::liveTarget(const QString& id)
{
    for (Target& target : targets)
        if (target.id == id)
            return &target;
    return nullptr;
}

bool SynchronizedTouchRouter::sameGesture(const QString& source, std::uint64_t gesture) const
{
    return sourceId == source && gestures_ == gesture;
}

void SynchronizedTouchRouter::touch(const QString& source, const QString& action, double x, double y)
{
    if (action == Down) {
        press(source, x, y);
        return;
    }
    if (action != Move && action != Up)
        return;
    if (sourceId.isEmpty() || source != sourceId)
        return;
    const std::uint64_t gesture = gestures_;
    reconcile();
    if (!sameGesture(source, gesture))
        return;
    if (action == Up) {
        if (validPoint(x, y)) {
            lastX = x;
            lastY = y;
        }
        cancel();
        return;
    }
    moveTo(source, x, y);
}

void SynchronizedTouchRouter::press(const QString& source, double x, double y)
{
    if (ending_ > 0 || (!sourceId.isEmpty() && source != sourceId))
        return;
    if (!validPoint(x, y) || !ready(source))
        return;
    cancel();
    // A send of that "up" may have opened another phone's gesture.
    if (!sourceId.isEmpty())
        return;
    const QString ownIdentity = identity(source);
    if (ownIdentity.isEmpty())
        return;
    sourceId = source;
    sourceIdentity = ownIdentity;
    lastX = x;
    lastY = y;
    const std::uint64_t gesture = ++gestures_;

    QStringList candidates{source};
    if (enabled)
        for (const QString& id : selectedIds)
            if (id != source)
                candidates.append(id);
    for (const QString& id : candidates) {
        const QString candidateIdentity = identity(id);
        if (candidateIdentity.isEmpty() || !ready(id))
            continue;
        bool taken = false;
        for (const Target& target : targets)
            taken = taken || target.identity == candidateIdentity;
        if (!taken)
            targets.append({id, candidateIdentity, false});
    }

    const QList<Target> snapshot = targets;
    for (const Target& planned : snapshot) {
        if (!sameGesture(source, gesture))
            return;
        Target* target = liveTarget(planned.id);
        if (!target)
            continue;
        // Pressed before the send: a send that ends the gesture re-entrantly still owes this
        // phone its "up".
        target->pressed = true;
        if (stillValid(*target)) {
            send(planned.id, Down, x, y);
        } else {
            // Dropped as the next reconcile would drop it: it never gets a move or an "up"
            // without its "down".
            targets.removeIf([&](const Target& t) { return t.id == planned.id; });
        }
    }
}

void SynchronizedTouchRouter::moveTo(const QString& source, double x, double y)
{
    if (!validPoint(x, y))
        return;
    lastX = x;
    lastY = y;
    const std::uint64_t gesture = gestures_;
    const QList<Target> snapshot = targets;
    for (const Target& planned : snapshot) {
        if (!sameGesture(source, gesture))
            return;
        const Target* target = liveTarget(planned.id);
        if (target && target->pressed && stillValid(*target))
            send(planned.id, Move, x, y);
    }
}

void SynchronizedTouchRouter::cancel()
{
    if (sourceId.isEmpty() && targets.isEmpty())
        return;
    // Cleared before anything is sent, so a send that re-enters finds no gesture.
    const QList<Target> taken = std::exchange(targets, {});
    sourceId.clear();
    sourceIdentity.clear();
    const double x = lastX;
    const double y = lastY;
    ++ending_;
    for (const Target& target : taken)
        if (target.pressed && stillValid(target))
            send(target.id, Up, x, y);
    --ending_;
}

void SynchronizedTouchRouter::reconcile()
{
    if (sourceId.isEmpty())
        return;
    if (!ready(sourceId) || identity(sourceId) != sourceIdentity) {
        cancel();
        return;
    }
    for (qsizetype i = targets.size() - 1; i >= 0; --i)
        if (!stillValid(targets[i]))
            targets.removeAt(i);
}
