#include "process/ChildProcess.h"

#include "platform/standard_streams.h"
#include "process/InputWriter.h"

#include <QSocketNotifier>

#include <cerrno>
#include <system_error>

namespace process = platform::process;

namespace {

QSocketNotifier* watch(int handle, QObject* owner)
{
    return handle < 0 ? nullptr : new QSocketNotifier(handle, QSocketNotifier::Read, owner);
}

} // namespace

ChildProcess::ChildProcess(QObject* parent) : QObject(parent) {}

ChildProcess::~ChildProcess()
{
    if (process_)
        process_->detach();
    teardown();
}

bool ChildProcess::start(process::LaunchOptions options, int* error)
{
    if (process_) {
        if (error)
            *error = EBUSY;
        return false;
    }
    options.outlivesOwner = true;
    options.nonBlockingPipes = true;
    // A child that ended while its input was being written must fail the write, not end the GUI.
    if (options.input == process::Stream::Pipe)
        platform::stdio::ignoreBrokenPipe();
    try {
        process_ = process::spawn(options);
    } catch (const std::system_error& failure) {
        if (error)
            *error = failure.code().value();
        return false;
    }
    outputNotifier_ = watch(process_->outputHandle(), this);
    errorNotifier_ = watch(process_->errorHandle(), this);
    exitNotifier_ = watch(process_->exitHandle(), this);
    if (outputNotifier_)
        connect(outputNotifier_, &QSocketNotifier::activated, this, [this] { drain(outputNotifier_, false); });
    if (errorNotifier_)
        connect(errorNotifier_, &QSocketNotifier::activated, this, [this] { drain(errorNotifier_, true); });
    connect(exitNotifier_, &QSocketNotifier::activated, this, &ChildProcess::ended);
    ++run_;
    if (inputThread_ && process_->inputHandle() >= 0) {
        const quint64 run = run_;
        writer_ = std::make_unique<InputWriter>(*process_, [this, run] {
            QMetaObject::invokeMethod(
                this,
                [this, run] {
                    if (run == run_ && writer_)
                        closeInput();
                },
                Qt::QueuedConnection);
        });
    }
    return true;
}

qsizetype ChildProcess::pendingInput() const
{
    return writer_ ? writer_->pending() : pendingBytes_;
}

int ChildProcess::pid() const
{
    return process_ ? process_->pid() : -1;
}

long ChildProcess::write(const QByteArray& data)
{
    if (!process_ || process_->inputHandle() < 0)
        return -1;
    return process_->write(data.constData(), static_cast<std::size_t>(data.size()));
}

bool ChildProcess::enqueue(const QByteArray& data)
{
    if (!process_ || process_->inputHandle() < 0 || closeWhenWritten_)
        return false;
    if (data.isEmpty())
        return true;
    if (writer_) {
        writer_->enqueue(data);
        return true;
    }
    pendingInput_.push_back(data);
    pendingBytes_ += data.size();
    flushInput();
    return true;
}

void ChildProcess::flushInput()
{
    while (process_ && !pendingInput_.empty()) {
        const QByteArray& front = pendingInput_.front();
        const long taken = process_->write(front.constData() + frontOffset_, static_cast<std::size_t>(front.size() - frontOffset_));
        if (taken > 0) {
            frontOffset_ += static_cast<qsizetype>(taken);
            pendingBytes_ -= static_cast<qsizetype>(taken);
            if (frontOffset_ == front.size()) {
                pendingInput_.pop_front();
                frontOffset_ = 0;
            }
            continue;
        }
        if (taken < 0 && errno != EAGAIN) {
            dropPendingInput(); // the child closed its end: nothing more can go
            break;
        }
        if (inputNotifier_ == nullptr) {
            inputNotifier_ = new QSocketNotifier(process_->inputHandle(), QSocketNotifier::Write, this);
            connect(inputNotifier_, &QSocketNotifier::activated, this, &ChildProcess::flushInput);
        }
        inputNotifier_->setEnabled(true);
        return;
    }
    if (inputNotifier_ != nullptr)
        inputNotifier_->setEnabled(false);
    if (closeWhenWritten_)
        closeInput();
}

void ChildProcess::closeInputWhenWritten()
{
    if (!process_)
        return;
    closeWhenWritten_ = true;
    if (writer_) {
        writer_->closeWhenWritten();
        return;
    }
    flushInput();
}

void ChildProcess::dropPendingInput()
{
    pendingInput_.clear();
    frontOffset_ = 0;
    pendingBytes_ = 0;
}

void ChildProcess::closeInput()
{
    writer_.reset();
    dropPendingInput();
    if (inputNotifier_ != nullptr) {
        inputNotifier_->setEnabled(false);
        inputNotifier_->deleteLater();
        inputNotifier_ = nullptr;
    }
    if (process_)
        process_->closeInput();
}

bool ChildProcess::terminate()
{
    return process_ && process_->terminate();
}

bool ChildProcess::kill()
{
    return process_ && process_->kill();
}

bool ChildProcess::waitForFinished(int timeoutMs)
{
    if (!process_)
        return true;
    const process::WaitResult result = process_->wait(std::chrono::milliseconds(timeoutMs));
    if (result.outcome == process::WaitResult::Outcome::TimedOut)
        return false;
    ended();
    return true;
}

void ChildProcess::drain(QSocketNotifier* notifier, bool errorStream)
{
    if (!process_ || notifier == nullptr || !notifier->isEnabled())
        return;
    char buffer[16384];
    for (;;) {
        const long got = errorStream ? process_->readError(buffer, sizeof buffer) : process_->read(buffer, sizeof buffer);
        if (got > 0) {
            const QByteArray chunk(buffer, static_cast<qsizetype>(got));
            if (errorStream)
                emit errorReceived(chunk);
            else
                emit outputReceived(chunk);
            if (!process_)
                return; // a handler ended the wait for this child
            continue;
        }
        if (got == 0 || errno != EAGAIN)
            notifier->setEnabled(false); // the end of the stream (or a broken one): nothing more comes
        return;
    }
}

void ChildProcess::ended()
{
    if (!process_)
        return;
    const process::WaitResult result = process_->wait(std::chrono::milliseconds(0));
    if (result.outcome == process::WaitResult::Outcome::TimedOut)
        return;
    // What the child wrote before it ended counts before its end; a grandchild that kept the
    // pipe open is not waited for.
    drain(outputNotifier_, false);
    drain(errorNotifier_, true);
    teardown();
    const bool normal = result.outcome == process::WaitResult::Outcome::Exited;
    emit finished(result.code, normal ? ExitStatus::Normal : ExitStatus::Crashed);
}

void ChildProcess::teardown()
{
    // The notifiers stop watching before the handles they watch are closed; they are deleted
    // later, since this may run inside one of their own signals.
    for (QSocketNotifier** notifier : {&outputNotifier_, &errorNotifier_, &exitNotifier_, &inputNotifier_}) {
        if (*notifier != nullptr) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    writer_.reset();
    dropPendingInput();
    closeWhenWritten_ = false;
    process_.reset();
}
