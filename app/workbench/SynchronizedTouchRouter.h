#pragma once
// One gesture at a time across every phone picture: the touches of the phone under the finger
// reach that phone and, while synchronized control is on, every other selected phone that can
// take input. The targets are fixed at "down" and can only shrink. The router knows device ids
// and identities only through its callbacks, so it runs without devices, bridges or Qt signals.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class SynchronizedTouchRouter {
public:
    struct Target {
        QString id;
        QString identity;
        bool pressed = false;
    };

    using ReadyCallback = std::function<bool(const QString& id)>;
    using IdentityCallback = std::function<QString(const QString& id)>;
    using SendCallback = std::function<void(const QString& id, const QString& action, double x, double y)>;

    SynchronizedTouchRouter(ReadyCallback readyCallback, IdentityCallback identityCallback, SendCallback sendCallback);
    ~SynchronizedTouchRouter();
    SynchronizedTouchRouter(const SynchronizedTouchRouter&) = delete;
    SynchronizedTouchRouter& operator=(const SynchronizedTouchRouter&) = delete;

    void touch(const QString& source, const QString& action, double x, double y);
    void cancel();
    void reconcile();

    // How many gestures have opened so far: tells an accepted "down" from one dropped while an
    // earlier gesture of the same phone stays open.
    std::uint64_t gesturesOpened() const { return gestures_; }

    const ReadyCallback ready;
    const IdentityCallback identity;
    const SendCallback send;

    bool enabled = false;
    QStringList selectedIds;
    QString sourceId;
    QString sourceIdentity;
    QList<Target> targets;
    double lastX = 0.0;
    double lastY = 0.0;

private:
    void press(const QString& source, double x, double y);
    void moveTo(const QString& source, double x, double y);
    bool stillValid(const Target& target) const;
    Target* liveTarget(const QString& id);
    bool sameGesture(const QString& source, std::uint64_t gesture) const;

    std::uint64_t gestures_ = 0;
    // While a gesture's "up"s go out, a send that re-enters with a "down" finds the old gesture
    // still ending: a phone must not get the new "down" before its old "up".
    int ending_ = 0;
};
