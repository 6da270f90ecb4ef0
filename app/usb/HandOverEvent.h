#pragma once
// A closure queued to an object's thread as a posted event: it runs there, in posting order,
// through the receiver's event(), and is dropped unrun with the receiver's other posted events
// when the receiver is destroyed first.
#include <QEvent>
#include <QObject>

#include <functional>

class HandOverEvent final : public QEvent {
public:
    static QEvent::Type eventType();

    // Queues `run` to the receiver's thread; callable from any thread.
    static void post(QObject* receiver, std::function<void()> run);
    // On the receiver's thread, from its event(): runs the event's closure when it is one.
    static bool runIfHandOver(QEvent* event);

private:
    explicit HandOverEvent(std::function<void()> run);

    std::function<void()> closure;
};
