#include "usb/UsbFirstRunInstallerClient.h"

#include "devices/CoreRuntimeNames.h"
#include "usb/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUuid>

#include <array>
#include <cerrno>

namespace {

const std::array<QString, 9> finalStages = {
    QStringLiteral("Result"),       QStringLiteral("Replug"),      QStringLiteral("Restart"),
    QStringLiteral("StoreAction"),  QStringLiteral("AppleFailed"), QStringLiteral("DriverFailed"),
    QStringLiteral("Disconnected"), QStringLiteral("Cancelled"),   QStringLiteral("Busy"),
};

bool isFinalStage(const QString& stage)
{
    for (const QString& final : finalStages)
        if (stage == final)
            return true;
    return false;
}

// Only the start of the installer's error output is ever shown; the rest is read and let go.
constexpr qsizetype keptErrorBytes = 65536;
constexpr qsizetype shownErrorCharacters = 500;

QString pipeName(const QString& nonce)
{
    return QStringLiteral("\\\\.\\pipe\\Tavrin.setup.") + nonce;
}

} // namespace

UsbFirstRunInstallerClient::UsbFirstRunInstallerClient(QObject* parent, const QString& programFolder,
                                                       std::chrono::milliseconds runLimit)
    : QObject(parent), programFolder_(programFolder), runLimit_(runLimit)
{
    runTimer_.setSingleShot(true);
    connect(&runTimer_, &QTimer::timeout, this, &UsbFirstRunInstallerClient::runLimitReached);
    connect(&process_, &ChildProcess::errorReceived, this, [this](const QByteArray& chunk) {
        errorOutput_.append(chunk.left(keptErrorBytes - errorOutput_.size()));
    });
    connect(&process_, &ChildProcess::finished, this, &UsbFirstRunInstallerClient::installerEnded);
}

UsbFirstRunInstallerClient::~UsbFirstRunInstallerClient()
{
    closeServer();
    releaseSocket();
}

bool UsbFirstRunInstallerClient::start(const QString& serial)
{
    if (process_.running() || startFailurePending_ || serial.isEmpty())
        return false;
    const QString folder = usb::programFolderOr(programFolder_);
    const QString program = QDir(folder).filePath(QString::fromLatin1(coreRuntime::driverManagerExecutable));
    if (!QFileInfo(program).isFile()) {
        emit finished(serial, QStringLiteral("DriverFailed"), QStringLiteral("缺少 Tavrin.Driver。"));
        return false;
    }

    serial_ = serial;
    lastStage_.clear();
    lastDetail_.clear();
    buffer_ = usb::InstallerLineReader();
    errorOutput_.clear();
    completed_ = false;
    connectedThisRun_ = false;
    releaseSocket();
    closeServer();

    const QString nonce = QUuid::createUuid().toString(QUuid::Id128);
    attemptId_ = nonce.right(8);
    elapsed_.restart();

    const int listenError = platform::pipe::PipeServer::create(pipeName(nonce).toStdString(), {}, server_);
    if (listenError != 0) {
        logPipe(QStringLiteral("event=listen_failed code=%1").arg(listenError));
        emit finished(serial, QStringLiteral("DriverFailed"), QStringLiteral("无法建立驱动安装通信管道。"));
        return false;
    }
    serverNotifier_ = new QSocketNotifier(server_.listenHandle(), QSocketNotifier::Read, this);
    connect(serverNotifier_, &QSocketNotifier::activated, this, &UsbFirstRunInstallerClient::acceptInstaller);
    logPipe(QStringLiteral("event=listening access=user parent_pid=%1").arg(QCoreApplication::applicationPid()));

    platform::process::LaunchOptions options;
    options.program = program.toStdString();
    options.arguments = {"--first-run-pipe", nonce.toStdString(), "prepare", serial.toStdString()};
    options.workingDirectory = QFileInfo(program).absolutePath().toStdString();
    options.input = platform::process::Stream::Null;
    options.output = platform::process::Stream::Null; // never read
    options.error = platform::process::Stream::Pipe;
    int startError = 0;
    if (!process_.start(options, &startError)) {
        logPipe(QStringLiteral("event=process_error code=%1").arg(startError));
        // The run counts as started; its one `finished` follows from the event loop.
        startFailurePending_ = true;
        QTimer::singleShot(0, this, [this] {
            startFailurePending_ = false;
            complete(QStringLiteral("DriverFailed"), QStringLiteral("无法启动驱动安装程序。"));
        });
        return true;
    }
    logPipe(QStringLiteral("event=process_started child_pid=%1").arg(process_.pid()));
    runTimer_.start(runLimit_);
    return true;
}

void UsbFirstRunInstallerClient::cancel()
{
    if (socket_)
        socket_->write(&usb::installerCancelRequest, 1);
}

void UsbFirstRunInstallerClient::acceptInstaller()
{
    if (socket_ || !server_.isOpen()) {
        // A second client of the run is never taken: it waits until the pipe closes.
        if (serverNotifier_)
            serverNotifier_->setEnabled(false);
        return;
    }
    auto connection = std::make_unique<platform::pipe::PipeConnection>();
    if (server_.acceptWaiting(*connection) != 0)
        return;
    socket_ = std::move(connection);
    connectedThisRun_ = true;
    if (serverNotifier_)
        serverNotifier_->setEnabled(false);
    logPipe(QStringLiteral("event=pipe_connected"));
    socketNotifier_ = new QSocketNotifier(socket_->handle(), QSocketNotifier::Read, this);
    connect(socketNotifier_, &QSocketNotifier::activated, this, &UsbFirstRunInstallerClient::readMessages);
}

void UsbFirstRunInstallerClient::readMessages()
{
    if (!socket_ || !socketNotifier_ || !socketNotifier_->isEnabled())
        return;
    // Reported readable by the event loop: data, or the end of the installer's side.
    const bool reported = sender() == socketNotifier_;
    char chunk[65536];
    for (bool first = true;; first = false) {
        const std::size_t waiting = socket_->bytesWaiting();
        if (waiting == 0 && !(first && reported))
            break; // never block the event loop on a pipe that has nothing yet
        const long got = socket_->read(chunk, waiting == 0 ? sizeof chunk : std::min(waiting, sizeof chunk));
        if (got <= 0) {
            if (got < 0)
                logPipe(QStringLiteral("event=socket_error code=%1").arg(errno));
            socketNotifier_->setEnabled(false); // the installer's end is closed: nothing more comes
            break;
        }
        buffer_.append(std::string_view(chunk, static_cast<std::size_t>(got)));
    }

    while (auto message = buffer_.next()) {
        const QString stage = QString::fromStdString(message->stage);
        const QString detail = QString::fromStdString(message->detail);
        if (lastStage_.isEmpty())
            logPipe(QStringLiteral("event=first_stage stage=%1").arg(stage));
        lastStage_ = stage;
        lastDetail_ = detail;
        emit stageChanged(serial_, stage, detail);
        if (isFinalStage(stage))
            complete(stage, detail);
    }
}

void UsbFirstRunInstallerClient::complete(const QString& stage, const QString& detail)
{
    if (completed_)
        return;
    completed_ = true;
    runTimer_.stop();
    closeServer();
    emit finished(serial_, stage, detail);
}

void UsbFirstRunInstallerClient::logPipe(const QString& message)
{
    emit diagnostic(QStringLiteral("attempt=%1 elapsed_ms=%2 %3").arg(attemptId_).arg(elapsed_.elapsed()).arg(message));
}

void UsbFirstRunInstallerClient::runLimitReached()
{
    cancel();
    emit stageChanged(serial_, QStringLiteral("Cancelling"), QStringLiteral("驱动准备超时，正在安全结束…"));
}

void UsbFirstRunInstallerClient::installerEnded(int exitCode, ChildProcess::ExitStatus status)
{
    // An installer that connected and wrote its last lines just before it ended may not have
    // been taken yet: those lines count before the exit is judged.
    if (!completed_ && !socket_ && server_.isOpen())
        acceptInstaller();
    readMessages();
    const bool crashed = status == ChildProcess::ExitStatus::Crashed;
    logPipe(QStringLiteral("event=process_finished exit_code=%1 exit_status=%2 connected=%3 last_stage=%4")
                .arg(exitCode)
                .arg(crashed ? 1 : 0)
                .arg(connectedThisRun_ ? 1 : 0)
                .arg(lastStage_.isEmpty() ? QStringLiteral("none") : lastStage_));
    if (completed_)
        return;
    QString detail = QStringLiteral("驱动准备进程异常结束，代码 %1，最后阶段：%2。")
                         .arg(exitCode)
                         .arg(lastStage_.isEmpty() ? QStringLiteral("未连接安装管道") : lastStage_);
    const QString errorText = QString::fromLocal8Bit(errorOutput_).trimmed();
    if (!errorText.isEmpty())
        detail += QStringLiteral(" %1").arg(errorText.left(shownErrorCharacters));
    complete(QStringLiteral("UnexpectedExit"), detail);
}

void UsbFirstRunInstallerClient::releaseSocket()
{
    if (socketNotifier_) {
        socketNotifier_->setEnabled(false);
        socketNotifier_->deleteLater();
        socketNotifier_ = nullptr;
    }
    socket_.reset();
}

void UsbFirstRunInstallerClient::closeServer()
{
    if (serverNotifier_) {
        serverNotifier_->setEnabled(false);
        serverNotifier_->deleteLater();
        serverNotifier_ = nullptr;
    }
    server_.close();
}
