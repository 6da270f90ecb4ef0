#pragma once
// The timers that pace timed input sequences (button holds, gesture steps): precise Qt timers on
// the GUI thread, each bound to a context object whose end cancels it. A subclass may stand in
// with a clock of its own.
#include <QObject>

#include <functional>

class ActionTimers {
public:
    virtual ~ActionTimers() = default;

    // Calls `fire` once after `ms`, unless `context` is destroyed first.
    virtual void singleShot(int ms, QObject* context, std::function<void()> fire);
    // Calls `tick` every `ms` until it returns false or `context` is destroyed.
    virtual void repeat(int ms, QObject* context, std::function<bool()> tick);
};
