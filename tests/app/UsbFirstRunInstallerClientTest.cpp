// The first-run installer client against a scripted installer (a real child process on a real
// pipe): every row must end with exactly one `finished` carrying the stage and detail it names.
#include "usb/UsbFirstRunInstallerClient.h"

#include "platform/environment.h"
#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Runs the first-run installer client against a child process that follows a small script, and
// checks what comes out through its stage, finished and diagnostic signals. Each test writes a
// script, publishes its path in an environment variable, attaches signal spies and then calls
// `start`, in that order, so that neither the script nor an early signal is missed. The
// table-driven test covers the ways a run can end; the others cover the command line, refused
// starts and an installer that cannot be run. Waiting goes through the Qt event loop, which lets
// the client make progress on this same thread.
const QString serial = QStringLiteral("00008110-001A2C3E0E81801E");
// Longer than the 500 characters of error output that the client puts in its detail text, so the
// cut is visible.
const QString longError = QStringLiteral("E").repeated(620);

// The stage is the second argument of `stageChanged`. The order of emission is kept, so callers
// can compare the whole sequence.
QStringList stagesOf(const QSignalSpy& spy)
{
    QStringList stages;
    for (const auto& arguments : spy)
        stages << arguments.at(1).toString();
    return stages;
}

// Waits (bounded) until the installer's process has been seen to end.
bool waitForInstallerEnd(const QSignalSpy& diagnostics, int timeoutMs)
{
    // Scans the spy from its start each time, so an entry left by an earlier run also counts. A
    // test that waits for a second run has to clear the spy first.
    const auto ended = [&] {
        for (const auto& arguments : diagnostics)
            if (arguments.at(0).toString().contains(QStringLiteral("event=process_finished")))
                return true;
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    while (!ended() && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    // Asks once more after the loop, so an end that arrives during the last wait still counts
    // although the time is up.
    return ended();
}

} // namespace

class UsbFirstRunInstallerClientTest : public QObject {
    Q_OBJECT

private:
    // Belongs to the test object, so scripts and record files stay on disk while the child
    // processes of any test run.
    TempDir scripts_;
    // Raised before use, giving script1, script2 and so on; a new script never overwrites one that
    // an earlier installer was given.
    int scriptNumber_ = 0;

    void useScript(const QString& script)
    {
        const auto path = scripts_ / ("script" + std::to_string(++scriptNumber_));
        // The temporary stream closes at the end of this statement, so the whole script is on disk
        // before its path is published.
        std::ofstream(path) << script.toStdString();
        platform::env::set("TAVRIN_INSTALLER_SCRIPT", path.string());
    }

private slots:
    void rows_data()
    {
        // In the scripts a real newline ends a command, while an escaped backslash-n stays as two
        // characters inside a `write` and stands for the newline sent through the pipe.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("runLimitMs");
        QTest::addColumn<bool>("cancelOnFirstStage");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<QString>("finalStage");
        QTest::addColumn<QString>("detail");

        // In milliseconds, and longer than the 15 s that `rows` waits for the process, so the run
        // limit cannot decide these rows.
        const int noLimit = 60000;
        QTest::newRow("healthy run") << "connect\nwrite {\"Stage\":\"Checking\"}\\n\n"
                                        "write {\"Stage\":\"Result\",\"Detail\":\"就绪\"}\\n\nexit 0\n"
                                     << noLimit << false << QStringList{"Checking", "Result"} << "Result" << "就绪";
        // The three pieces join to {"Stage":"Result","Detail":"d"}. The pauses make it likely that
        // they arrive as separate reads, so the client has to buffer until the newline.
        QTest::newRow("stage split across writes")
            << "connect\nwrite {\"Sta\nsleep 80\nwrite ge\":\"Result\",\"Det\nsleep 80\nwrite ail\":\"d\"}\\n\nexit 0\n"
            << noLimit << false << QStringList{"Result"} << "Result" << "d";
        QTest::newRow("line ended by CR LF") << "connect\nwrite {\"Stage\":\"Replug\",\"Detail\":\"x\"}\\r\\n\nexit 0\n"
                                             << noLimit << false << QStringList{"Replug"} << "Replug" << "x";
        // The first four lines give no stage: a number, text that is not JSON, an array and an
        // empty string. The fifth counts, but its detail 7 is read as empty and the unknown key is
        // ignored.
        QTest::newRow("numeric stage, malformed lines and a non-string detail dropped or read as empty")
            << "connect\nwrite {\"Stage\":5}\\nnot json\\n[1]\\n{\"Stage\":\"\"}\\n\n"
               "write {\"Stage\":\"Result\",\"Detail\":7,\"Extra\":1}\\n\nexit 0\n"
            << noLimit << false << QStringList{"Result"} << "Result" << "";
        // Final stages match exactly: a lower-case initial or a leading space makes the word
        // ordinary progress, which is still reported unchanged.
        QTest::newRow("near-final words are progress")
            << "connect\nwrite {\"Stage\":\"busy\"}\\n{\"Stage\":\" Busy\"}\\n{\"Stage\":\"Result\"}\\n\nexit 0\n"
            << noLimit << false << QStringList{"busy", " Busy", "Result"} << "Result" << "";
        // The first final stage fixes the outcome. The later Result is still reported as a stage,
        // but `finished` keeps Busy and its detail b.
        QTest::newRow("Busy then Result in one write")
            << "connect\nwrite {\"Stage\":\"Busy\",\"Detail\":\"b\"}\\n{\"Stage\":\"Result\"}\\n\nexit 0\n"
            << noLimit << false << QStringList{"Busy", "Result"} << "Busy" << "b";
        QTest::newRow("a line after the final")
            << "connect\nwrite {\"Stage\":\"Result\"}\\n\nsleep 150\nwrite {\"Stage\":\"Checking\"}\\n\nsleep 150\nexit 0\n"
            << noLimit << false << QStringList{"Result", "Checking"} << "Result" << "";
        // A final line wins over the exit code: 3 would otherwise give UnexpectedExit. What is
        // left in the pipe must therefore be read before the exit is judged.
        QTest::newRow("final line together with the exit") << "connect\nwrite {\"Stage\":\"StoreAction\",\"Detail\":\"s\"}\\n\nexit 3\n"
                                                           << noLimit << false << QStringList{"StoreAction"} << "StoreAction" << "s";
        // The Result here has no newline after it, so it is not a line and is dropped at the exit.
        // The last stage named in the detail is Checking.
        QTest::newRow("unterminated last line")
            << "connect\nwrite {\"Stage\":\"Checking\"}\\n{\"Stage\":\"Result\"}\nexit 3\n" << noLimit << false
            << QStringList{"Checking"} << "UnexpectedExit" << "驱动准备进程异常结束，代码 3，最后阶段：Checking。";
        QTest::newRow("crash") << "connect\nwrite {\"Stage\":\"Checking\"}\\n\nsleep 50\ncrash\n" << noLimit << false
                               << QStringList{"Checking"} << "UnexpectedExit" << "驱动准备进程异常结束，代码 11，最后阶段：Checking。";
        // The error output is only white space, so it trims to nothing and the detail ends right
        // after the stage.
        QTest::newRow("exit 0 without a final") << "connect\nwrite {\"Stage\":\"Working\"}\\n\nstderr  \\n \\r \nexit 0\n"
                                                << noLimit << false << QStringList{"Working"} << "UnexpectedExit"
                                                << "驱动准备进程异常结束，代码 0，最后阶段：Working。";
        // Trimming comes before cutting. Cutting first would spend three of the 500 characters on
        // the leading newline and two spaces, leaving 497 letters instead of 500.
        QTest::newRow("never connecting, error output cut to 500 characters")
            << "stderr \\n  " + longError + "  \\n\nexit 1\n" << noLimit << false << QStringList{} << "UnexpectedExit"
            << "驱动准备进程异常结束，代码 1，最后阶段：未连接安装管道。 " + longError.left(500);
        // The limit passes at 150 ms while the script sleeps for 600 ms. The client reports
        // Cancelling, but the process still reaches its own exit 4, and that exit supplies the
        // outcome.
        QTest::newRow("run limit before connecting") << "sleep 600\nexit 4\n" << 150 << false << QStringList{"Cancelling"}
                                                     << "UnexpectedExit" << "驱动准备进程异常结束，代码 4，最后阶段：未连接安装管道。";
        // With a pipe open, the limit sends a cancel request that the script waits for. Cancelling
        // comes from the client, Cancelled from the installer's answer, and the latter is final.
        QTest::newRow("run limit after connecting")
            << "connect\nwrite {\"Stage\":\"Checking\"}\\n\nwait-cancel 10000\nwrite {\"Stage\":\"Cancelled\",\"Detail\":\"c\"}\\n\nexit 0\n"
            << 300 << false << QStringList{"Checking", "Cancelling", "Cancelled"} << "Cancelled" << "c";
        // Unlike the run limit, a call to `cancel` adds no Cancelling stage of its own.
        QTest::newRow("cancel asked by the workflow")
            << "connect\nwrite {\"Stage\":\"Checking\"}\\n\nwait-cancel 10000\nwrite {\"Stage\":\"Cancelled\"}\\n\nexit 0\n"
            << noLimit << true << QStringList{"Checking", "Cancelled"} << "Cancelled" << "";
        // The second connection sends a final stage first, yet neither its stage nor its detail
        // may show up; only the first connection speaks for the installer.
        QTest::newRow("a second client is left unanswered")
            << "connect\nsecond {\"Stage\":\"Result\",\"Detail\":\"second\"}\\n\nsleep 200\n"
               "write {\"Stage\":\"DriverFailed\",\"Detail\":\"first\"}\\n\nexit 0\n"
            << noLimit << false << QStringList{"DriverFailed"} << "DriverFailed" << "first";
    }

    void rows()
    {
        QFETCH(QString, script);
        QFETCH(int, runLimitMs);
        QFETCH(bool, cancelOnFirstStage);
        QFETCH(QStringList, stages);
        QFETCH(QString, finalStage);
        QFETCH(QString, detail);
        useScript(script);
        UsbFirstRunInstallerClient client(nullptr, QStringLiteral(TAVRIN_INSTALLER_DOUBLE_FOLDER),
                                          std::chrono::milliseconds(runLimitMs));
        QSignalSpy stageSpy(&client, &UsbFirstRunInstallerClient::stageChanged);
        QSignalSpy finishedSpy(&client, &UsbFirstRunInstallerClient::finished);
        QSignalSpy diagnostics(&client, &UsbFirstRunInstallerClient::diagnostic);
        // The slot calls `cancel` from inside the client's own signal, so the client must bear
        // being re-entered there. The single-shot connection keeps later stages from cancelling
        // again.
        if (cancelOnFirstStage)
            connect(&client, &UsbFirstRunInstallerClient::stageChanged, &client, [&client] { client.cancel(); },
                    Qt::SingleShotConnection);
        QVERIFY(client.start(serial));
        // Waits for the process and not for `finished`, because a final stage can come well before
        // the exit and later lines must still be collected.
        QVERIFY2(waitForInstallerEnd(diagnostics, 15000), "the scripted installer did not end within 15 s");
        QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, 5000);
        QTest::qWait(50); // anything late would arrive now
        QCOMPARE(finishedSpy.count(), 1);
        QCOMPARE(finishedSpy.at(0).at(0).toString(), serial);
        QCOMPARE(finishedSpy.at(0).at(1).toString(), finalStage);
        QCOMPARE(finishedSpy.at(0).at(2).toString(), detail);
        QCOMPARE(stagesOf(stageSpy), stages);
        for (const auto& arguments : diagnostics)
            QVERIFY2(QRegularExpression(QStringLiteral("^attempt=[0-9a-f]{8} elapsed_ms=[0-9]+ event=[a-z_]+"))
                         .match(arguments.at(0).toString())
                         .hasMatch(),
                     qPrintable(arguments.at(0).toString()));
    }

    void commandLineAndDiagnostics()
    {
        const auto record = scripts_ / "record";
        useScript(QStringLiteral("record %1\nconnect\nwrite {\"Stage\":\"Result\"}\\n\nexit 0\n")
                      .arg(QString::fromStdString(record.string())));
        UsbFirstRunInstallerClient client(nullptr, QStringLiteral(TAVRIN_INSTALLER_DOUBLE_FOLDER));
        QSignalSpy finishedSpy(&client, &UsbFirstRunInstallerClient::finished);
        QSignalSpy diagnostics(&client, &UsbFirstRunInstallerClient::diagnostic);
        QVERIFY(client.start(serial));
        QVERIFY2(waitForInstallerEnd(diagnostics, 15000), "the scripted installer did not end within 15 s");
        // Needs no further wait: Result is final and was sent before the exit, so its signal is
        // already out when the end of the process is seen.
        QCOMPARE(finishedSpy.count(), 1);
        QFile file(QString::fromStdString(record.string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("cwd=" TAVRIN_INSTALLER_DOUBLE_FOLDER));
        QCOMPARE(lines.at(1), QStringLiteral("arg=--first-run-pipe"));
        QVERIFY(QRegularExpression(QStringLiteral("^arg=[0-9a-f]{32}$")).match(lines.at(2)).hasMatch());
        QCOMPARE(lines.at(3), QStringLiteral("arg=prepare"));
        QCOMPARE(lines.at(4), QStringLiteral("arg=") + serial);
        // The last eight digits of the pipe argument tag the diagnostics of the attempt, which
        // lets a log line be matched to a child's command line.
        const QString attempt = lines.at(2).right(8);
        QStringList events;
        for (const auto& arguments : diagnostics) {
            const QString line = arguments.at(0).toString();
            QVERIFY2(line.startsWith(QStringLiteral("attempt=") + attempt + QStringLiteral(" elapsed_ms=")), qPrintable(line));
            // Drops the first two fields: "attempt=1a2b3c4d elapsed_ms=12 event=pipe_connected"
            // becomes "event=pipe_connected". Spaces further on are kept.
            events << line.section(QLatin1Char(' '), 2);
        }
        QCOMPARE(events.size(), 5);
        QCOMPARE(events.at(0), QStringLiteral("event=listening access=user parent_pid=%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(events.at(1).startsWith(QStringLiteral("event=process_started child_pid=")));
        QCOMPARE(events.at(2), QStringLiteral("event=pipe_connected"));
        QCOMPARE(events.at(3), QStringLiteral("event=first_stage stage=Result"));
        QCOMPARE(events.at(4), QStringLiteral("event=process_finished exit_code=0 exit_status=0 connected=1 last_stage=Result"));
    }

    void startRefusedWhileTheLastInstallerRuns()
    {
        // The final stage arrives about 700 ms before the exit, which opens the window in which
        // the client has finished but its process still runs.
        useScript(QStringLiteral("connect\nwrite {\"Stage\":\"Result\"}\\n\nsleep 700\nexit 0\n"));
        UsbFirstRunInstallerClient client(nullptr, QStringLiteral(TAVRIN_INSTALLER_DOUBLE_FOLDER));
        QSignalSpy stageSpy(&client, &UsbFirstRunInstallerClient::stageChanged);
        QSignalSpy finishedSpy(&client, &UsbFirstRunInstallerClient::finished);
        QSignalSpy diagnostics(&client, &UsbFirstRunInstallerClient::diagnostic);
        QVERIFY(!client.start(QString()));
        QVERIFY(client.start(serial));
        QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, 10000);
        // No event loop runs in the test body between here and the comparisons below, so a changed
        // count could only come from the refused calls. They must be silent, for the same phone
        // and for another.
        const qsizetype logged = diagnostics.count();
        QVERIFY(!client.start(serial));
        QVERIFY(!client.start(QStringLiteral("00008030-000A11223344556E")));
        QCOMPARE(finishedSpy.count(), 1);
        QCOMPARE(stageSpy.count(), 1);
        QCOMPARE(diagnostics.count(), logged);
        QVERIFY2(waitForInstallerEnd(diagnostics, 15000), "the scripted installer did not end within 15 s");
        QVERIFY(client.start(serial)); // idle again once the process has ended
        QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 2, 10000);
        // Removes the first run's process_finished entry, which would satisfy the wait at once.
        // The second run's own entry is not lost, since its script is still sleeping.
        diagnostics.clear();
        QVERIFY2(waitForInstallerEnd(diagnostics, 15000), "the second installer did not end within 15 s");
    }

    void installerMissingOrUnstartable()
    {
        TempDir empty;
        UsbFirstRunInstallerClient missing(nullptr, QString::fromStdString(empty.path().string()));
        QSignalSpy missingFinished(&missing, &UsbFirstRunInstallerClient::finished);
        // A missing program makes `start` return false and still emit `finished` before it
        // returns, unlike a refusal during a running installer, which emits nothing.
        QVERIFY(!missing.start(serial));
        QCOMPARE(missingFinished.count(), 1);
        QCOMPARE(missingFinished.at(0), (QVariantList{serial, "DriverFailed", "缺少 Tavrin.Driver。"}));

        // The file now exists, so the check for a missing program passes, but a stream creates it
        // without execute permission and launching it fails.
        std::ofstream(empty / "Tavrin.Driver") << "not a program\n";
        UsbFirstRunInstallerClient unstartable(nullptr, QString::fromStdString(empty.path().string()));
        QSignalSpy finished(&unstartable, &UsbFirstRunInstallerClient::finished);
        QSignalSpy diagnostics(&unstartable, &UsbFirstRunInstallerClient::diagnostic);
        QVERIFY(unstartable.start(serial));
        QCOMPARE(finished.count(), 0); // the failure arrives from the event loop, after `start` returned
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(finished.at(0), (QVariantList{serial, "DriverFailed", "无法启动驱动安装程序。"}));
        QVERIFY(diagnostics.last().at(0).toString().contains(QStringLiteral("event=process_error code=13")));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
    }
};

QTEST_GUILESS_MAIN(UsbFirstRunInstallerClientTest)
#include "UsbFirstRunInstallerClientTest.moc"
