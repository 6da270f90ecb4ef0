#pragma once
// One unattended driver preparation for one phone: the driver installer program is started in
// its first-run mode with a private pipe to report on, its report lines become stage signals,
// and every run ends with exactly one `finished` (the installer's final stage, its exit, or a
// failure to start it). Lives on the GUI thread; everything arrives through the event loop.
#include "usb/InstallerPipeMessage.h"
#include "usb/WorkflowInstaller.h"

#include "platform/named_pipe.h"
#include "process/ChildProcess.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

class UsbFirstRunInstallerClient : public QObject, public WorkflowInstaller {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultRunLimit{1200000};

    // The program folder holds the installer; empty: the running program's folder.
    explicit UsbFirstRunInstallerClient(QObject* parent = nullptr, const QString& programFolder = QString(),
                                        std::chrono::milliseconds runLimit = defaultRunLimit);
    ~UsbFirstRunInstallerClient() override;

    bool start(const QString& serial) override;
    // Asks a connected installer to stop safely; nothing else.
    void cancel() override;
    bool idle() const override { return !process_.running() && !startFailurePending_; }

signals:
    void diagnostic(const QString& message);
    void stageChanged(const QString& serial, const QString& stage, const QString& detail);
    void finished(const QString& serial, const QString& stage, const QString& detail);

private:
    void acceptInstaller();
    void readMessages();
    void complete(const QString& stage, const QString& detail);
    void logPipe(const QString& message);
    void runLimitReached();
    void installerEnded(int exitCode, ChildProcess::ExitStatus status);
    void releaseSocket();
    void closeServer();

    QString programFolder_;
    std::chrono::milliseconds runLimit_;
    platform::pipe::PipeServer server_;
    QSocketNotifier* serverNotifier_ = nullptr;
    std::unique_ptr<platform::pipe::PipeConnection> socket_;
    QSocketNotifier* socketNotifier_ = nullptr;
    ChildProcess process_;
    QTimer runTimer_;
    usb::InstallerLineReader buffer_;
    QElapsedTimer elapsed_;
    QString attemptId_;
    QString serial_;
    QString lastStage_;
    QString lastDetail_;
    bool completed_ = false;
    bool connectedThisRun_ = false;
    bool startFailurePending_ = false;
    QByteArray errorOutput_;
};
