#pragma once
// Ends the application. `forceQuit` records the end and terminates the process at once without
// destructors; `requestQuit` runs registered steps (an action and a completion test each) in
// order, polling the running step every 100 ms.
#include "platform/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class AppShutdownController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shuttingDown READ shuttingDown NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    struct Step {
        QString stepName;
        std::function<void()> stepAction;
        std::function<bool()> stepDone;
    };

    // Runs inside `forceQuit` after the forced record was emitted and before the process ends.
    // Nothing buffered survives the termination, so this is where pending configuration and the
    // forced record itself are put on disk.
    using ExitPreparation = std::function<void(const QString& forcedRecord)>;

    explicit AppShutdownController(QObject* parent = nullptr, platform::Clock& clock = platform::systemClock());

    bool shuttingDown() const { return shuttingDown_; }
    QString status() const { return status_; }

    void addStep(const QString& name, std::function<void()> action, std::function<bool()> done);
    void setExitPreparation(ExitPreparation preparation);

    Q_INVOKABLE void requestQuit();
    Q_INVOKABLE void forceQuit();
    void advance();

signals:
    void changed();
    void diagnostic(const QString& message);
    void finished();

private:
    qint64 elapsedMs() const;
    void complete();

    QList<Step> steps_;
    QTimer stepTimer_;
    platform::Clock& clock_;
    std::optional<platform::Clock::MonotonicTime> startedAt_;
    qint64 stepStartedMs_ = 0;
    qint64 lastWaitReportMs_ = 0;
    qsizetype currentStep_ = -1;
    QString status_;
    bool shuttingDown_ = false;
    bool completed_ = false;
    ExitPreparation exitPreparation_;
};
