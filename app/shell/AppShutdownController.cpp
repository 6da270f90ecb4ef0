#include "shell/AppShutdownController.h"

#include "platform/process_exit.h"

#include <chrono>

namespace {

constexpr int stepPollMs = 100;
constexpr qint64 waitReportIntervalMs = 5000;

} // namespace

AppShutdownController::AppShutdownController(QObject* parent, platform::Clock& clock)
    : QObject(parent)
    , clock_(clock)
{
    stepTimer_.setInterval(stepPollMs);
    connect(&stepTimer_, &QTimer::timeout, this, &AppShutdownController::advance);
}

void AppShutdownController::addStep(const QString& name, std::function<void()> action, std::function<bool()> done)
{
    if (shuttingDown_ || !action || !done)
        return;
    steps_.append(Step{name, std::move(action), std::move(done)});
}

void AppShutdownController::setExitPreparation(ExitPreparation preparation)
{
    exitPreparation_ = std::move(preparation);
}

qint64 AppShutdownController::elapsedMs() const
{
    if (!startedAt_)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - *startedAt_).count();
}

void AppShutdownController::requestQuit()
{
    if (shuttingDown_)
        return;
    shuttingDown_ = true;
    startedAt_ = clock_.monotonicNow();
    emit diagnostic(QStringLiteral("event=shutdown_begin"));
    emit changed();
    stepTimer_.start();
    advance();
}

void AppShutdownController::advance()
{
    if (completed_)
        return;
    if (currentStep_ >= 0) {
        const qint64 now = elapsedMs();
        if (!steps_.at(currentStep_).stepDone()) {
            if (now - lastWaitReportMs_ < waitReportIntervalMs)
                return;
            lastWaitReportMs_ = now;
            emit diagnostic(QStringLiteral("event=shutdown_wait step=%1 step_ms=%2 total_ms=%3")
                                .arg(status_)
                                .arg(now - stepStartedMs_)
                                .arg(now));
            return;
        }
        emit diagnostic(QStringLiteral("event=shutdown_step_finished step=%1 elapsed_ms=%2")
                            .arg(status_)
                            .arg(now - stepStartedMs_));
    }
    ++currentStep_;
    if (currentStep_ == steps_.size()) {
        complete();
        return;
    }
    const Step& step = steps_.at(currentStep_);
    status_ = step.stepName;
    stepStartedMs_ = elapsedMs();
    emit changed();
    emit diagnostic(QStringLiteral("event=shutdown_step_begin step=%1").arg(status_));
    step.stepAction();
}

void AppShutdownController::complete()
{
    completed_ = true;
    stepTimer_.stop();
    status_ = QStringLiteral("清理完成");
    emit changed();
    emit diagnostic(QStringLiteral("event=shutdown_complete elapsed_ms=%1").arg(elapsedMs()));
    emit finished();
}

void AppShutdownController::forceQuit()
{
    const QString record = QStringLiteral("event=shutdown_forced step=%1 elapsed_ms=%2").arg(status_).arg(elapsedMs());
    emit diagnostic(record);
    if (exitPreparation_)
        exitPreparation_(record);
    const int error = platform::terminateCurrentProcess(0);
    emit diagnostic(QStringLiteral("event=shutdown_force_failed win32=%1").arg(error));
}
