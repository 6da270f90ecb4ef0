#pragma once
// Resets one phone's USB connection without anyone unplugging it: the USB configuration switch
// tool cycles the hub port the phone hangs on, in its guarded driver-reconnect mode, first with
// the workbench's own rights and, when the tool says rights are missing, once more through its
// elevated mode (which asks the operator for consent). Every run ends with one `finished`:
// "Accepted" (the phone is re-enumerating) or "Failed" with a text for the operator.
#include "process/ChildProcess.h"
#include "usb/WorkflowRecovery.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class UsbDeviceRecovery : public QObject, public WorkflowRecovery {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultWatchdog{45000};

    // The program folder holds the switch tool; empty: the running program's folder.
    explicit UsbDeviceRecovery(QObject* parent = nullptr, const QString& programFolder = QString(),
                               std::chrono::milliseconds watchdog = defaultWatchdog);

    // Starts a run when the phone's identity checks pass and no tool of an earlier run is still
    // running; false when nothing was done.
    bool restart(const QString& serial, const QString& physicalInstanceId) override;
    bool running() const override { return process_.running(); }

signals:
    void usbTransitionStarted(const QString& serial);
    void diagnostic(const QString& message);
    void finished(const QString& serial, const QString& outcome, const QString& detail);

private:
    void startPortRecovery(bool elevated);
    void report(const QString& outcome, const QString& detail);
    void toolOutput(const QByteArray& chunk);
    void toolEnded(int exitCode, ChildProcess::ExitStatus status);

    QString programFolder_;
    std::chrono::milliseconds watchdogLimit_;
    ChildProcess process_;
    QTimer watchdog_;
    QString serial_;
    int method_ = 0;
    bool reported_ = true;
};
