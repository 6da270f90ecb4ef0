#pragma once
// Stand-ins for the connection workflow's collaborators, each holding the state a test gives it
// and recording what the workflow asked of it, and a bench that puts a coordinator over them on
// a manual clock. The doubles announce their changes as the real objects do (through `changed`,
// which the bench routes to the coordinator's scheduleTick), so a tick loop would show.
#include "support/ManualClock.h"

#include "devices/DeviceModel.h"
#include "usb/UsbConnectionCoordinator.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

namespace tavrin::test {

struct Announcer {
    std::function<void()> changed = [] {};
};

struct DriversDouble final : WorkflowDrivers, Announcer {
    void refresh() override { ++refreshes; }
    bool serviceReady() const override { return ready; }
    bool environmentKnown() const override { return known; }
    bool ready = true;
    bool known = true;
    int refreshes = 0;
};

struct PreflightDouble final : WorkflowPreflight, Announcer {
    struct Verdict {
        bool ready = true;
        bool setupRequired = false;
        QString status;
    };
    void check(const QString& id) override { ++checks[id]; }
    bool readyFor(const QString& id) const override { return verdicts.value(id).ready; }
    bool driverSetupRequiredFor(const QString& id) const override { return verdicts.value(id).setupRequired; }
    QString statusFor(const QString& id) const override { return verdicts.value(id).status; }
    void invalidate(const QString& id) override { invalidations << id; }
    QHash<QString, Verdict> verdicts;
    QHash<QString, int> checks;
    QStringList invalidations;
};

struct ProjectionDouble final : WorkflowProjection, Announcer {
    struct Session {
        bool active = false;
        bool streaming = false;
        bool stopRequested = false;
    };
    bool starting() const override
    {
        for (const Session& session : sessions)
            if (session.active && (!session.streaming || session.stopRequested))
                return true;
        return false;
    }
    bool active(const QString& id) const override { return sessions.value(id).active; }
    bool streaming(const QString& id) const override
    {
        const Session session = sessions.value(id);
        return session.active && session.streaming && !session.stopRequested;
    }
    void start(const QString& id) override
    {
        if (active(id))
            return;
        sessions[id] = Session{true, false, false};
        failures.remove(id);
        ++starts[id];
        statusTable.insert(id, QStringLiteral("正在启动 USB 投屏…"));
        changed();
        if (onStart)
            onStart(id);
    }
    void stop(const QString& id) override
    {
        ++stops[id];
        if (!active(id))
            return;
        sessions[id].stopRequested = true;
        changed();
        if (onStop)
            onStop(id);
    }
    QVariantMap statuses() const override { return statusTable; }
    Failure lastFailure(const QString& id) const override { return failures.value(id, Failure::None); }

    // What the session worker's hand-overs would do.
    void stream(const QString& id)
    {
        sessions[id].streaming = true;
        changed();
    }
    void end(const QString& id, Failure failure, const QString& status)
    {
        sessions[id] = Session{};
        failures.insert(id, failure);
        statusTable.insert(id, status);
        changed();
    }

    QHash<QString, Session> sessions;
    QHash<QString, Failure> failures;
    QVariantMap statusTable;
    QHash<QString, int> starts;
    QHash<QString, int> stops;
    std::function<void(const QString&)> onStart;
    std::function<void(const QString&)> onStop;
};

struct ControlDouble final : WorkflowControl, Announcer {
    QVariantMap stateFor(const QString& id) const override { return states.value(id); }
    bool readyFor(const QString& id) const override { return states.value(id).value(QStringLiteral("ready")).toBool(); }
    bool handshakeBusy() const override { return busy; }
    bool handshakeQueueEmpty() const override { return queueEmpty; }
    // As the real controller does, an inspection shows as "busy" until its probes have answered.
    void inspect(const QString& id) override
    {
        inspections << id;
        set(id, QStringLiteral("busy"), true);
        changed();
        if (onHandshake)
            onHandshake(id, false);
    }
    void finishInspection(const QString& id) { endHandshake(id, false); }
    // A connect request is "busy" until its handshake ends.
    void connectDevice(const QString& id) override
    {
        connects << id;
        set(id, QStringLiteral("busy"), true);
        set(id, QStringLiteral("status"), QStringLiteral("正在排队等待控制连接…"));
        changed();
        if (onHandshake)
            onHandshake(id, true);
    }
    void endHandshake(const QString& id, bool ready, const QString& status = QString())
    {
        set(id, QStringLiteral("busy"), false);
        set(id, QStringLiteral("status"), status);
        set(id, QStringLiteral("ready"), ready);
        set(id, QStringLiteral("active"), ready);
        changed();
    }
    void stopFor(const QString& id) override
    {
        stopped << id;
        changed();
        if (onStopFor)
            onStopFor(id);
    }
    void setUsbTransitionBlocked(bool blocked) override { transitionBlocked = blocked; }

    void set(const QString& id, const QString& key, const QVariant& value) { states[id].insert(key, value); }

    QHash<QString, QVariantMap> states;
    bool busy = false;
    bool queueEmpty = true;
    bool transitionBlocked = false;
    QStringList inspections;
    QStringList connects;
    QStringList stopped;
    // Told of every inspection (false) and connect request (true).
    std::function<void(const QString&, bool)> onHandshake;
    std::function<void(const QString&)> onStopFor;
};

struct InstallerDouble final : WorkflowInstaller {
    bool start(const QString& serial) override
    {
        if (running)
            ++overlaps;
        runs << serial;
        running = true;
        if (onStart)
            onStart(serial);
        return true;
    }
    void cancel() override { ++cancels; }
    bool idle() const override { return !running; }
    QStringList runs;
    bool running = false;
    int cancels = 0;
    int overlaps = 0;
    std::function<void(const QString&)> onStart;
};

struct RecoveryDouble final : WorkflowRecovery {
    bool restart(const QString& serial, const QString& physicalInstanceId) override
    {
        restarts << serial + QLatin1Char('|') + physicalInstanceId;
        if (!accepts || physicalInstanceId.isEmpty())
            return false;
        busy = true;
        if (onRestart)
            onRestart(serial);
        return true;
    }
    bool running() const override { return busy; }
    QStringList restarts;
    bool accepts = true;
    bool busy = false;
    std::function<void(const QString&)> onRestart;
};

inline QVariantMap wiredPhone(const QString& id, const QString& udid, quint64 epoch = 1,
                              const QString& osVersion = QStringLiteral("17.4"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("udid"), udid},
            {QStringLiteral("name"), QStringLiteral("iPhone ") + id},
            {QStringLiteral("osVersion"), osVersion},
            {QStringLiteral("source"), QStringLiteral("USB")},
            {QStringLiteral("state"), QStringLiteral("待投屏")},
            {QStringLiteral("physicalInstanceId"), QStringLiteral("USB\\VID_05AC&PID_12A8\\") + QString(udid).remove('-')},
            {QStringLiteral("presence"), QStringLiteral("Present")},
            {QStringLiteral("connectionEpoch"), QVariant::fromValue<quint64>(epoch)}};
}

struct WorkflowBench {
    // The coordinator's own timers are set so long that only the bench's ticks and the
    // zero-delay ones it asks for run.
    WorkflowBench()
    {
        UsbConnectionCoordinator::Timing timing;
        timing.tickPeriod = std::chrono::hours(24);
        timing.afterInstallerResult = std::chrono::hours(24);
        coordinator = std::make_unique<UsbConnectionCoordinator>(
            UsbConnectionCoordinator::Collaborators{&model, &drivers, &preflight, &projection, &control, &installer, &recovery},
            nullptr, clock, timing);
        const auto schedule = [this] { coordinator->scheduleTick(); };
        drivers.changed = schedule;
        preflight.changed = schedule;
        projection.changed = schedule;
        control.changed = schedule;
        settle();
    }

    void setPhones(const QVariantList& phones)
    {
        wired = phones;
        model.setDevices(phones);
    }

    // Runs the zero-delay work queued so far (the coalesced tick, a retry's tick), a bounded
    // number of rounds; returns the ticks that ran.
    quint64 settle(int rounds = 8)
    {
        const quint64 before = coordinator->tickCount();
        for (int round = 0; round < rounds; ++round)
            QCoreApplication::processEvents();
        return coordinator->tickCount() - before;
    }

    // One periodic tick `ms` after the last one, then what it queued.
    void tick(int ms = 1000)
    {
        clock.advance(std::chrono::milliseconds(ms));
        coordinator->tick();
        settle();
    }

    // Ticks every second for `seconds`.
    void run(int seconds)
    {
        for (int second = 0; second < seconds; ++second)
            tick();
    }

    QVariantMap status(const QString& id) const { return coordinator->statuses().value(id).toMap(); }
    QString phase(const QString& id) const { return status(id).value(QStringLiteral("phase")).toString(); }
    QString message(const QString& id) const { return status(id).value(QStringLiteral("message")).toString(); }
    const UsbConnectionCoordinator::Flow flow(const QString& key) const { return coordinator->flowTable().value(key); }

    ManualClock clock;
    DeviceModel model;
    DriversDouble drivers;
    PreflightDouble preflight;
    ProjectionDouble projection;
    ControlDouble control;
    InstallerDouble installer;
    RecoveryDouble recovery;
    QVariantList wired;
    std::unique_ptr<UsbConnectionCoordinator> coordinator;
};

} // namespace tavrin::test
