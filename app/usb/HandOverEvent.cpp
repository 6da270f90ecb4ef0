#include "usb/HandOverEvent.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
// Qt orders its posted-event queue with locks of its own, which ThreadSanitizer sees only in a
// Qt built with it; builds with the sanitizer state that order here, where the event is handed
// from the posting thread to the receiving one.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define TAVRIN_HAND_OVER_RELEASE(address) __tsan_release(address)
#define TAVRIN_HAND_OVER_ACQUIRE(address) __tsan_acquire(address)
#else
#define TAVRIN_HAND_OVER_RELEASE(address) static_cast<void>(address)
#define TAVRIN_HAND_OVER_ACQUIRE(address) static_cast<void>(address)
#endif

QEvent::Type HandOverEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

HandOverEvent::HandOverEvent(std::function<void()> run)
    : QEvent(eventType()), closure(std::move(run))
{
}

void HandOverEvent::post(QObject* receiver, std::function<void()> run)
{
    auto* event = new HandOverEvent(std::move(run));
    TAVRIN_HAND_OVER_RELEASE(event);
    QCoreApplication::postEvent(receiver, event);
}

bool HandOverEvent::runIfHandOver(QEvent* event)
{
    // Before the event is read at all; for any other event it orders nothing.
    TAVRIN_HAND_OVER_ACQUIRE(event);
    if (event->type() != eventType())
        return false;
    static_cast<HandOverEvent*>(event)->closure();
    return true;
}
