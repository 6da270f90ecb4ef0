#pragma once
// One child program of the GUI, run through the project's launcher and watched from the event
// loop: its piped output and error streams are read as soon as they have data (so a child never
// stalls on a full pipe, even where its owner only looks at the text after the exit), and its end
// arrives as a signal once the kernel reports it through the child's exit handle.
//
// Children outlive the GUI: a forced quit of the workbench must not cut a tool off in the middle
// of its work. Destroying the object leaves a running child running.
#include "platform/process.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <memory>

class InputWriter;
class QSocketNotifier;

class ChildProcess : public QObject {
    Q_OBJECT

public:
    enum class ExitStatus { Normal, Crashed };
    Q_ENUM(ExitStatus)

    explicit ChildProcess(QObject* parent = nullptr);
    ~ChildProcess() override;

    // Starts the child (only while none runs). False when it could not be started, with the
    // errno of the failing step in `error`. The streams the options pipe are watched.
    bool start(platform::process::LaunchOptions options, int* error = nullptr);
    // From the start until `finished` has been emitted.
    bool running() const { return process_ != nullptr; }
    int pid() const;
    // Writes to the child's piped input; the bytes written, -1 when nothing could be.
    long write(const QByteArray& data);
    // Writes what the pipe takes now and keeps the rest, written as the pipe drains: the bytes
    // go whole and in order. False when the child has no piped input.
    bool enqueue(const QByteArray& data);
    // The bytes enqueued and not yet taken by the pipe.
    qsizetype pendingInput() const;
    // From the next start on, the piped input is written from a thread of its own (for bulk
    // input whose writes would keep the event loop busy); enqueue then only queues.
    void setInputWriterThread(bool enabled) { inputThread_ = enabled; }
    // Closes the input, dropping what the pipe has not taken.
    void closeInput();
    // Closes the input once everything enqueued has gone into the pipe (at once when nothing
    // waits), so the child reads all of it and then the end of its input. Nothing more can be
    // enqueued after this.
    void closeInputWhenWritten();
    // SIGTERM through the child's exit handle, so it reaches this child and never a process that
    // took its number later; the child may finish its work first, or refuse. The end still
    // arrives as `finished`. False when no child runs.
    bool terminate();
    // SIGKILL; the end still arrives as `finished`.
    bool kill();
    // Blocks up to timeoutMs for the end (emitting `finished` when it came); true when it did.
    bool waitForFinished(int timeoutMs);

signals:
    void outputReceived(const QByteArray& chunk);
    void errorReceived(const QByteArray& chunk);
    // After every byte the child left in its pipes was delivered. A crash gives the signal
    // number as the exit code. The object is idle again when this is emitted, so a handler may
    // start the next child.
    void finished(int exitCode, ChildProcess::ExitStatus status);

private:
    void drain(QSocketNotifier* notifier, bool errorStream);
    void flushInput();
    void dropPendingInput();
    void ended();
    void teardown();

    std::unique_ptr<platform::process::Process> process_;
    QSocketNotifier* outputNotifier_ = nullptr;
    QSocketNotifier* errorNotifier_ = nullptr;
    QSocketNotifier* exitNotifier_ = nullptr;
    QSocketNotifier* inputNotifier_ = nullptr;
    // Queued as the caller's own (implicitly shared) arrays, so a backlog of large frames is
    // never copied or moved: only the front array is written from, at `frontOffset_`.
    std::deque<QByteArray> pendingInput_;
    qsizetype frontOffset_ = 0;
    qsizetype pendingBytes_ = 0;
    bool closeWhenWritten_ = false;
    bool inputThread_ = false;
    std::unique_ptr<InputWriter> writer_;
    // Counts the runs, so the writer's late "drained" never closes a later run's input.
    quint64 run_ = 0;
};
