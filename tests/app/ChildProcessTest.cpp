// The event-loop wrapper of the launcher: output drained as it arrives (no child stalls on a full
// pipe), everything written counted before the end, exit codes and signals, a new start from
// the end handler, many children at once, and children that outlive their owner.
#include "process/ChildProcess.h"
#include "support/ProcessReaper.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace process = platform::process;

namespace {

process::LaunchOptions shell(const std::string& script)
{
    process::LaunchOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    options.output = process::Stream::Pipe;
    options.error = process::Stream::Pipe;
    return options;
}

struct Collected {
    QByteArray output;
    QByteArray error;
    QList<QPair<int, ChildProcess::ExitStatus>> ends;
    QByteArray outputAtEnd;
};

void collect(ChildProcess& child, Collected& into)
{
    QObject::connect(&child, &ChildProcess::outputReceived, &child, [&into](const QByteArray& chunk) { into.output += chunk; });
    QObject::connect(&child, &ChildProcess::errorReceived, &child, [&into](const QByteArray& chunk) { into.error += chunk; });
    QObject::connect(&child, &ChildProcess::finished, &child, [&into](int code, ChildProcess::ExitStatus status) {
        into.ends.append({code, status});
        into.outputAtEnd = into.output;
    });
}

char stateOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

} // namespace

class ChildProcessTest : public QObject {
    Q_OBJECT

private slots:
    void largeOutputIsDrainedAsItArrives()
    {
        ChildProcess child;
        Collected got;
        collect(child, got);
        // Far more than a pipe holds, on both streams: the child only ends if we keep reading.
        QVERIFY(child.start(shell("head -c 4194304 /dev/zero; head -c 1048576 /dev/zero >&2; printf end")));
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 1, 20000);
        QCOMPARE(got.outputAtEnd.size(), 4194304 + 3);
        QVERIFY(got.outputAtEnd.endsWith("end"));
        QCOMPARE(got.error.size(), 1048576);
        QCOMPARE(got.ends.at(0), qMakePair(0, ChildProcess::ExitStatus::Normal));
        QVERIFY(!child.running());
    }

    void exitCodesAndSignals_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("crashed");
        QTest::newRow("exit 0") << "exit 0" << 0 << false;
        QTest::newRow("exit 44") << "echo out; echo err >&2; exit 44" << 44 << false;
        QTest::newRow("killed") << "kill -KILL $$" << int(SIGKILL) << true;
        QTest::newRow("segmentation fault") << "kill -SEGV $$" << int(SIGSEGV) << true;
    }

    void exitCodesAndSignals()
    {
        QFETCH(QString, script);
        QFETCH(int, code);
        QFETCH(bool, crashed);
        ChildProcess child;
        Collected got;
        collect(child, got);
        QVERIFY(child.start(shell(script.toStdString())));
        QVERIFY(child.pid() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 1, 10000);
        QCOMPARE(got.ends.at(0).first, code);
        QCOMPARE(got.ends.at(0).second, crashed ? ChildProcess::ExitStatus::Crashed : ChildProcess::ExitStatus::Normal);
        if (code == 44) {
            QCOMPARE(got.outputAtEnd, QByteArray("out\n"));
            QCOMPARE(got.error, QByteArray("err\n"));
        }
    }

    void oneChildAtATimeAndANewStartFromTheEndHandler()
    {
        ChildProcess child;
        Collected got;
        collect(child, got);
        int error = 0;
        QVERIFY(!child.start(process::LaunchOptions{"/nonexistent/program", {}, {}, {}, {}, {}, {}}, &error));
        QCOMPARE(error, ENOENT);
        QVERIFY(child.start(shell("sleep 0.2; exit 3")));
        QVERIFY(!child.start(shell("exit 0"), &error));
        QCOMPARE(error, EBUSY);
        bool restarted = false;
        connect(&child, &ChildProcess::finished, &child, [&] { restarted = child.start(shell("printf again; exit 4")); },
                Qt::SingleShotConnection);
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 2, 10000);
        QVERIFY(restarted);
        QCOMPARE(got.ends.at(0).first, 3);
        QCOMPARE(got.ends.at(1).first, 4);
        QCOMPARE(got.output, QByteArray("again"));
    }

    void inputReachesTheChild()
    {
        ChildProcess child;
        Collected got;
        collect(child, got);
        auto options = shell("cat");
        options.input = process::Stream::Pipe;
        QVERIFY(child.start(options));
        QCOMPARE(child.write("hello\n"), 6L);
        child.closeInput();
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 1, 10000);
        QCOMPARE(got.output, QByteArray("hello\n"));
    }

    // Closing the input after what was enqueued: the child reads every byte, then the end.
    void inputClosedOnceEverythingEnqueuedWasWritten()
    {
        ChildProcess child;
        Collected got;
        collect(child, got);
        // The child reads nothing until the gate file exists, so the pipe is full and bytes
        // stay enqueued however fast the machine is; it gives up after 20 s without a gate.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString gate = folder.filePath("gate");
        auto options = shell("i=0; while [ ! -e '" + gate.toStdString()
                             + "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; exec wc -c");
        options.input = process::Stream::Pipe;
        QVERIFY(child.start(options));
        QVERIFY(child.enqueue(QByteArray(4 << 20, 'x')));
        QVERIFY(child.pendingInput() > 0); // more than the pipe holds
        QVERIFY(QFile(gate).open(QIODevice::WriteOnly));
        child.closeInputWhenWritten();
        QVERIFY(!child.enqueue("late"));
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 1, 20000);
        QCOMPARE(got.outputAtEnd.trimmed(), QByteArray::number(4 << 20));
    }

    // A terminate request reaches the child, which may take its time to end; once it has ended
    // (and its number could be anyone's) the request reaches nobody.
    void terminateAsksTheChildToEnd()
    {
        ChildProcess child;
        Collected got;
        collect(child, got);
        QVERIFY(!child.terminate());
        QVERIFY(child.start(shell("trap 'echo asked; exit 7' TERM; echo ready; while :; do sleep 0.05; done")));
        QTRY_VERIFY_WITH_TIMEOUT(got.output.contains("ready"), 10000);
        QVERIFY(child.terminate());
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 1, 10000);
        QCOMPARE(got.ends.at(0), qMakePair(7, ChildProcess::ExitStatus::Normal));
        QCOMPARE(got.outputAtEnd, QByteArray("ready\nasked\n"));
        QVERIFY(!child.terminate());

        QVERIFY(child.start(shell("sleep 30")));
        QVERIFY(child.terminate());
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 2, 10000);
        QCOMPARE(got.ends.at(1), qMakePair(int(SIGTERM), ChildProcess::ExitStatus::Crashed));
    }

    // A child's input pipe can be asked to hold a whole large frame: one write of 1 MiB goes in
    // at once while the child has not read anything yet; at the default size only part of it.
    void inputPipeOfTheAskedSize_data()
    {
        QTest::addColumn<int>("pipeSize");
        QTest::addColumn<bool>("whole");
        QTest::newRow("default") << 0 << false;
        QTest::newRow("1 MiB") << (1 << 20) << true;
    }

    void inputPipeOfTheAskedSize()
    {
        QFETCH(int, pipeSize);
        QFETCH(bool, whole);
        ChildProcess child;
        Collected got;
        collect(child, got);
        auto options = shell("read -r line; echo \"$line\"; exec cat >/dev/null");
        options.input = process::Stream::Pipe;
        options.inputPipeSize = static_cast<std::size_t>(pipeSize);
        QVERIFY(child.start(options));
        QByteArray frame(1 << 20, 'x');
        frame[0] = 'f';
        frame[1] = '\n';
        const long written = child.write(frame);
        if (whole)
            QCOMPARE(written, long(frame.size()));
        else
            QVERIFY2(written > 0 && written < frame.size(), qPrintable(QString::number(written)));
        child.closeInput();
        QTRY_COMPARE_WITH_TIMEOUT(got.ends.size(), 1, 10000);
        QCOMPARE(got.outputAtEnd, QByteArray("f\n"));
    }

    void manyChildrenAtOnce()
    {
        constexpr int count = 24;
        std::vector<std::unique_ptr<ChildProcess>> children;
        std::vector<Collected> got(count);
        for (int i = 0; i < count; ++i) {
            children.push_back(std::make_unique<ChildProcess>());
            collect(*children.back(), got[i]);
            QVERIFY(children.back()->start(shell("i=0; while [ $i -lt 200 ]; do echo child" + std::to_string(i)
                                                 + "; i=$((i+1)); done; exit " + std::to_string(i))));
        }
        for (int i = 0; i < count; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(got[i].ends.size(), 1, 20000);
            QCOMPARE(got[i].ends.at(0).first, i);
            QCOMPARE(got[i].outputAtEnd, QByteArray("child" + QByteArray::number(i) + "\n").repeated(200));
        }
    }

    // Neither the wrapper's end nor its owner's death takes the child along.
    void childrenOutliveTheirOwner()
    {
        const auto marker = QDir::temp().filePath(QStringLiteral("child-outlives-%1").arg(::getpid()));
        QFile::remove(marker);
        {
            ChildProcess child;
            QVERIFY(child.start(shell("sleep 0.3; touch " + marker.toStdString())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QFile::remove(marker);

        // This process adopts orphans below it, so the child stays in reach to be ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        process::LaunchOptions options;
        options.program = TAVRIN_CHILD_PROCESS_PROBE;
        options.arguments = {"/bin/sleep", "30"};
        options.output = process::Stream::Pipe;
        auto probe = process::spawn(options);
        std::string line;
        for (char c; probe->read(&c, 1) == 1 && c != '\n';)
            line += c;
        const int pid = std::atoi(line.c_str());
        QVERIFY2(pid > 0, "the probe's report of its child");
        QVERIFY(probe->kill());
        QCOMPARE(probe->wait(2s).outcome, process::WaitResult::Outcome::Signaled);
        QTest::qWait(200);
        QVERIFY2(stateOf(pid) != '?' && stateOf(pid) != 'Z', "the child ended with the program that started it");

        // The orphan is this process's child now: it ends like every other child a test starts.
        const auto ended = tavrin::test::endChild(pid);
        QVERIFY2(ended.how == tavrin::test::Ending::How::EndedWhenAsked, tavrin::test::describe(ended).c_str());
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0), 0);
    }
};

QTEST_GUILESS_MAIN(ChildProcessTest)
#include "ChildProcessTest.moc"
