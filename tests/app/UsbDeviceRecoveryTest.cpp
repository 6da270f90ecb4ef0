// The USB port recovery against the real switch tool on its simulated hub (as root, and as an
// unprivileged user whose elevation prompt is refused or granted), and against small stand-ins
// of the tool for the odd exits: a refused configuration, a crash, a hang past the watchdog.
// The program restarts itself under umockdev's preload library.
#include "SimulatedHub.h"
#include "SimulatedPhoneOnBus.h"

#include "usb/UsbDeviceRecovery.h"

#include "platform/clock.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace tavrin::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The same phone in two spellings. Dropping the hyphen and upper-casing this serial gives the 24
// digits that end the instance id and that the hub carries. Signals are expected to bring back the
// spelling passed in, so the two must stay different here.
const QString serial = QStringLiteral("00008110-001a2c3e0e81801e");
const QString instanceId = QStringLiteral("USB\\VID_05AC&PID_12A8\\00008110001A2C3E0E81801E");
constexpr char hubSerial[] = "00008110001A2C3E0E81801E";

// The stream is a temporary, closed at the end of its statement. That matters because Linux
// refuses to execute a file that is still open for writing. Mode 0755 lets the unprivileged user
// run the program as well.
void writeProgram(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec);
}

QString folderOf(const TempDir& dir)
{
    return QString::fromStdString(dir.path().string());
}

// One text per recorded emission, in order of emission; the column is the index of the signal's
// argument.
QStringList texts(const QSignalSpy& spy, int column)
{
    QStringList out;
    for (const auto& arguments : spy)
        out << arguments.at(column).toString();
    return out;
}

// Waits through qWait rather than sleeping, so process output and timers are still handled
// meanwhile. The last check decides the result, so a file that appears just as the time runs out
// still counts.
bool waitForFile(const fs::path& path, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!fs::exists(path) && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return fs::exists(path);
}

// Create it before calling restart(): started, and with a missing tool even finished, is emitted
// inside that call, and a spy connected later would not see it.
struct Spies {
    explicit Spies(UsbDeviceRecovery& recovery)
        : started(&recovery, &UsbDeviceRecovery::usbTransitionStarted),
          diagnostics(&recovery, &UsbDeviceRecovery::diagnostic),
          finished(&recovery, &UsbDeviceRecovery::finished)
    {
    }
    QSignalSpy started;
    QSignalSpy diagnostics;
    QSignalSpy finished;
};

} // namespace

class UsbDeviceRecoveryTest : public QObject {
    Q_OBJECT

private:
    // The real tool as the unprivileged user nobody, with pkexec replaced by `prompt` in a private
    // mount namespace. The simulated USB world is handed on under other names, for the
    // elevated copy only.
    void unprivilegedTool(const TempDir& folder, const fs::path& prompt)
    {
        // An overlay mount needs its upper and work folders on one file system, with the work
        // folder empty, so both are created fresh below the same temporary folder.
        fs::create_directories(folder / "overlay/upper");
        fs::create_directories(folder / "overlay/work");
        fs::copy_file(prompt, folder / "overlay/upper/pkexec");
        fs::permissions(folder / "overlay/upper/pkexec", fs::perms(fs::status(prompt).permissions()));
        // This text ends up between single quotes in the script below, so the temporary path must
        // not contain one. If the mount fails, && stops the chain and the tool never runs with the
        // machine's own pkexec in reach.
        const std::string mount = "mount -t overlay overlay -o lowerdir=/usr/bin,upperdir=" + (folder / "overlay/upper").string()
            + ",workdir=" + (folder / "overlay/work").string() + " /usr/bin && exec /usr/bin/setpriv --reuid=65534 "
            + "--regid=65534 --clear-groups -- " + USB_SWITCH_TOOL + " \"$@\"";
        // Each stage replaces itself by exec, so the tool's exit code reaches the recovery
        // directly. The lone sh fills $0 of the inner shell, which leaves "$@" holding exactly the
        // recovery's arguments. The mount belongs to the new namespace and vanishes with its last
        // process.
        writeProgram(folder / "Tavrin.UsbConfigurationSwitch",
                     "#!/bin/sh\nexport TAVRIN_TEST_PRELOAD=\"$LD_PRELOAD\" TAVRIN_TEST_UMOCKDEV_DIR=\"$UMOCKDEV_DIR\"\n"
                     "unset LD_PRELOAD UMOCKDEV_DIR\n"
                     "exec /usr/bin/unshare --mount --propagation private /bin/sh -c '" + mount + "' sh \"$@\"\n");
    }

private slots:
    // Qt Test runs this first and skips the remaining tests if it fails, so none of them runs
    // against the real USB bus.
    void initTestCase()
    {
        QVERIFY2(SimulatedPhoneOnBus::emulationActive(), "the test runs under umockdev's preload library");
    }

    // Each refused row breaks one condition and keeps the rest valid. The 15 and 41 digit serials,
    // for example, match their instance ids exactly, so only the length can be the reason for the
    // refusal.
    void identityRefusals_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<bool>("accepted");
        const QString tail = QStringLiteral("00008110001A2C3E0E81801E");
        QTest::newRow("hyphens and case in the serial") << serial << instanceId << true;
        QTest::newRow("lower-case instance id") << QString(tail) << QStringLiteral("usb\\vid_05ac&pid_12a8\\00008110001a2c3e0e81801e") << true;
        QTest::newRow("16 digits") << QStringLiteral("0123456789ABCDEF") << QStringLiteral("USB\\VID_05AC&PID_12A8\\0123456789ABCDEF") << true;
        QTest::newRow("15 digits") << QStringLiteral("0123456789ABCDE") << QStringLiteral("USB\\VID_05AC&PID_12A8\\0123456789ABCDE") << false;
        QTest::newRow("41 digits") << QString(41, QLatin1Char('A')) << QStringLiteral("USB\\VID_05AC&PID_12A8\\") + QString(41, QLatin1Char('A')) << false;
        QTest::newRow("an interface of the phone") << QString(tail) << QStringLiteral("USB\\VID_05AC&PID_12A8&MI_01\\") + tail << false;
        QTest::newRow("another vendor") << QString(tail) << QStringLiteral("USB\\VID_05AD&PID_12A8\\") + tail << false;
        // Both identities are well formed here; they are refused because they name different
        // phones.
        QTest::newRow("another phone") << QStringLiteral("00008030-000A11223344556E") << instanceId << false;
        QTest::newRow("not hexadecimal") << QStringLiteral("00008110001A2C3E0E81801G") << QStringLiteral("USB\\VID_05AC&PID_12A8\\00008110001A2C3E0E81801G") << false;
        QTest::newRow("a port-named device") << QString(tail) << QStringLiteral("USB\\VID_05AC&PID_12A8\\PORT_1-2") << false;
        QTest::newRow("empty serial") << QString() << instanceId << false;
        QTest::newRow("empty instance id") << QString(tail) << QString() << false;
    }

    void identityRefusals()
    {
        QFETCH(QString, serial);
        QFETCH(QString, instance);
        QFETCH(bool, accepted);
        TempDir folder;
        // Exits with 0 at once, so an accepted identity leads to a successful run without any hub.
        writeProgram(folder / "Tavrin.UsbConfigurationSwitch", "#!/bin/sh\nexit 0\n");
        UsbDeviceRecovery recovery(nullptr, folderOf(folder));
        Spies spies(recovery);
        QCOMPARE(recovery.restart(serial, instance), accepted);
        // A refusal is told by the return value alone. The short wait runs the event loop, so that
        // a finished signal queued for later would be seen too.
        if (!accepted) {
            QCOMPARE(spies.started.count(), 0);
            QCOMPARE(spies.diagnostics.count(), 0);
            QTest::qWait(20);
            QCOMPARE(spies.finished.count(), 0);
            return;
        }
        QCOMPARE(texts(spies.started, 0), QStringList{serial});
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count(), 1, 10000);
        // The serial comes back as the caller wrote it, hyphen and lower case included, so a
        // caller can compare it with its own value.
        QCOMPARE(spies.finished.at(0), (QVariantList{serial, "Accepted", "设备正在重新枚举。"}));
    }

    void realToolAsRoot()
    {
        SimulatedHub hub(2, hubSerial);
        TempDir folder;
        // The recovery looks for this file name in the folder given to its constructor; the link
        // puts the real tool there.
        fs::create_symlink(USB_SWITCH_TOOL, folder / "Tavrin.UsbConfigurationSwitch");
        UsbDeviceRecovery recovery(nullptr, folderOf(folder));
        Spies spies(recovery);
        QVERIFY(recovery.restart(serial, instanceId));
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count(), 1, 20000);
        QCOMPARE(spies.finished.at(0), (QVariantList{serial, "Accepted", "设备正在重新枚举。"}));
        const QStringList diagnostics = texts(spies.diagnostics, 0);
        // The strategy line has to come first and the exit line last. What the tool prints between
        // them is only searched for the accepted cycle, so further lines may be added without
        // breaking the test.
        QCOMPARE(diagnostics.first(), QStringLiteral("recovery_strategy=guarded_usb_port_cycle pnp_restart=false"));
        QCOMPARE(diagnostics.last(), QStringLiteral("recovery_exit method=0 code=0 normal=1"));
        QVERIFY2(diagnostics.join(QLatin1Char('\n')).contains(QStringLiteral("usb_reconnect stage=cycle accepted=1")),
                 qPrintable(diagnostics.join(QLatin1Char('\n'))));
        QCOMPARE(hub.portDisable(), std::string("0")); // switched off and on again
    }

    void unprivilegedThenElevated_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QVariantList>("result");
        QTest::newRow("consent refused") << false
                                         << QVariantList{serial, "Failed", "管理员授权已取消，无法自动重连 USB 端口。"};
        QTest::newRow("consent granted") << true << QVariantList{serial, "Accepted", "设备正在重新枚举。"};
    }

    // Two runs of the tool make up one recovery. The first, as nobody, ends with 44, which makes
    // the recovery start the tool again in its elevated mode; that run meets the replaced pkexec.
    // Only the second run decides the result.
    void unprivilegedThenElevated()
    {
        QFETCH(bool, granted);
        QFETCH(QVariantList, result);
        SimulatedHub hub(2, hubSerial);
        TempDir folder;
        if (granted) {
            unprivilegedTool(folder, TAVRIN_CONSENT_GRANTED);
            fs::permissions(folder / "overlay/upper/pkexec", fs::perms(04755));
        } else {
            // 126 is the code pkexec itself returns when the user dismisses the prompt.
            writeProgram(folder / "declines", "#!/bin/sh\nexit 126\n");
            unprivilegedTool(folder, folder / "declines");
        }
        UsbDeviceRecovery recovery(nullptr, folderOf(folder));
        Spies spies(recovery);
        QVERIFY(recovery.restart(serial, instanceId));
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count(), 1, 30000);
        const QStringList diagnostics = texts(spies.diagnostics, 0);
        QCOMPARE(spies.finished.at(0), result);
        QVERIFY2(diagnostics.contains(QStringLiteral("recovery_exit method=0 code=44 normal=1")), qPrintable(diagnostics.join('\n')));
        // method=0 marks the plain run and method=1 the elevated one. With consent the last line
        // reads method=1 code=0; without it the tool turns the prompt's 126 into 47, which selects
        // the message about the cancelled authorization.
        QCOMPARE(diagnostics.last(), QStringLiteral("recovery_exit method=1 code=%1 normal=1").arg(granted ? 0 : 47));
        // The elevated retry belongs to the same recovery, so the start is announced once for both
        // runs.
        QCOMPARE(spies.started.count(), 1);
        if (granted)
            QVERIFY2(diagnostics.join('\n').contains(QStringLiteral("usb_reconnect stage=cycle accepted=1")),
                     qPrintable(diagnostics.join('\n')));
    }

    // The exits column holds one line per expected run, so its length also says how often the tool
    // must be started.
    void toolStandIns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("exits");
        QTest::addColumn<QVariantList>("result");
        QTest::newRow("configuration refused")
            << "echo 'usb_reconnect stage=configuration active=4'\nexit 43" << QStringList{"recovery_exit method=0 code=43 normal=1"}
            << QVariantList{serial, "Failed", "手机当前 USB 配置未通过重连检查，未重置端口。"};
        // The script ends with 44 whichever mode it is given. The first 44 asks for elevation; the
        // second comes from the elevated run and must not ask again, or the recovery would loop.
        QTest::newRow("44 twice: one elevated run, then the general failure")
            << "exit 44"
            << QStringList{"recovery_exit method=0 code=44 normal=1", "recovery_exit method=1 code=44 normal=1"}
            << QVariantList{serial, "Failed", "USB 端口自动重连失败（代码 44）。"};
        QTest::newRow("another code") << "exit 45" << QStringList{"recovery_exit method=0 code=45 normal=1"}
                                      << QVariantList{serial, "Failed", "USB 端口自动重连失败（代码 45）。"};
        // The shell kills itself. SIGSEGV is signal 11, so the code is 11 with normal=0, and the
        // message shows that number just like an exit code.
        QTest::newRow("a crash reports its signal") << "kill -SEGV $$" << QStringList{"recovery_exit method=0 code=11 normal=0"}
                                                    << QVariantList{serial, "Failed", "USB 端口自动重连失败（代码 11）。"};
    }

    void toolStandIns()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, exits);
        QFETCH(QVariantList, result);
        TempDir folder;
        const auto runs = folder / "runs";
        // Every start appends a line "run" and one "arg=" line per argument, then runs the row's
        // script. Appending keeps the first record when a second, elevated start follows.
        writeProgram(folder / "Tavrin.UsbConfigurationSwitch",
                     "#!/bin/sh\n{ echo run; printf 'arg=%s\\n' \"$@\"; } >> " + runs.string() + "\n" + script.toStdString() + "\n");
        UsbDeviceRecovery recovery(nullptr, folderOf(folder));
        Spies spies(recovery);
        // Taken before the first start, with its counterpart taken after the end, so the deadline
        // of every start must lie between the two readings plus 30000 ms, however slow the machine
        // is.
        const std::int64_t before = platform::bootTimeMilliseconds();
        QVERIFY(recovery.restart(serial, instanceId));
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count(), 1, 10000);
        const std::int64_t after = platform::bootTimeMilliseconds();
        // Gives a second finished signal time to arrive; the count is then checked again.
        QTest::qWait(50);
        QCOMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.finished.at(0), result);
        QStringList exitLines;
        for (const QString& line : texts(spies.diagnostics, 0))
            if (line.startsWith(QStringLiteral("recovery_exit")))
                exitLines << line;
        QCOMPARE(exitLines, exits);

        // Every start: the mode, the serial unchanged, "3", an empty argument and a boot-time
        // deadline 30 s ahead.
        QFile file(QString::fromStdString(runs.string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList records = QString::fromUtf8(file.readAll()).split(QStringLiteral("run\n"), Qt::SkipEmptyParts);
        QCOMPARE(records.size(), exits.size());
        for (int i = 0; i < records.size(); ++i) {
            // The empty argument survives this split because its line still reads "arg=". Five
            // entries therefore mean exactly five arguments.
            const QStringList args = records.at(i).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(args.size(), 5);
            QCOMPARE(args.at(0), i == 0 ? QStringLiteral("arg=reconnect-driver") : QStringLiteral("arg=reconnect-driver-elevated"));
            QCOMPARE(args.at(1), QStringLiteral("arg=") + serial);
            QCOMPARE(args.at(2), QStringLiteral("arg=3"));
            QCOMPARE(args.at(3), QStringLiteral("arg="));
            // Drops the four characters of "arg=".
            const qint64 deadline = args.at(4).mid(4).toLongLong();
            QVERIFY2(deadline >= before + 30000 && deadline <= after + 30000, qPrintable(args.at(4)));
        }
    }

    // The watchdog fires after 300 ms while the tool sleeps for 1.5 s, so the result is reported
    // with the process still alive. The rest of the test covers that leftover process: it blocks a
    // new run, its exit changes nothing, and once it is gone a new run is accepted.
    void hangPastTheWatchdog()
    {
        TempDir folder;
        const auto ended = folder / "ended";
        // The marker file is made before the last output and the exit, so seeing it does not yet
        // mean that the process is gone.
        writeProgram(folder / "Tavrin.UsbConfigurationSwitch",
                     "#!/bin/sh\necho started\nsleep 1.5\ntouch " + ended.string() + "\necho late\nexit 0\n");
        UsbDeviceRecovery recovery(nullptr, folderOf(folder), 300ms);
        Spies spies(recovery);
        QVERIFY(recovery.restart(serial, instanceId));
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count(), 1, 10000);
        QCOMPARE(spies.finished.at(0), (QVariantList{serial, "Failed", "系统设备重新枚举超时。"}));
        QVERIFY(!recovery.restart(serial, instanceId)); // the tool of that run still runs
        QCOMPARE(spies.started.count(), 1);
        // Marks where the diagnostics stood after the timeout; only later ones are examined below.
        const qsizetype logged = spies.diagnostics.count();
        QVERIFY2(waitForFile(ended, 10000), "the hanging tool did not end within 10 s");
        // Time for the last output and the exit to come in after the marker file.
        QTest::qWait(300);
        QCOMPARE(spies.finished.count(), 1);
        QStringList late = texts(spies.diagnostics, 0).mid(logged);
        late.removeAll(QStringLiteral("late")); // its output still counts; its exit does not
        // An empty list here means that no recovery_exit line was written for the run already
        // reported as timed out.
        QCOMPARE(late, QStringList{});
        bool restarted = false; // the macro reads its condition once more after the loop
        QTRY_VERIFY_WITH_TIMEOUT(restarted || (restarted = recovery.restart(serial, instanceId)), 5000);
        // Two, although restart() was called more often: the refused calls emitted nothing.
        QCOMPARE(spies.started.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count(), 2, 10000);
    }

    // Both failures are checked without running the event loop. restart() returns true, because
    // the request was accepted, and has already emitted finished with the reason.
    void toolMissingOrUnstartable()
    {
        TempDir folder;
        UsbDeviceRecovery missing(nullptr, folderOf(folder));
        Spies missingSpies(missing);
        QVERIFY(missing.restart(serial, instanceId));
        QCOMPARE(missingSpies.finished.count(), 1);
        QCOMPARE(missingSpies.finished.at(0), (QVariantList{serial, "Failed", "缺少 USB 端口重连辅助程序。"}));

        // Written without execute permission, so the file is found but cannot be started. That
        // leads to a different message from the missing file.
        std::ofstream(folder / "Tavrin.UsbConfigurationSwitch") << "not a program\n";
        UsbDeviceRecovery unstartable(nullptr, folderOf(folder));
        Spies spies(unstartable);
        QVERIFY(unstartable.restart(serial, instanceId));
        QCOMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.finished.at(0), (QVariantList{serial, "Failed", "无法启动 USB 端口重连辅助程序。"}));
        QVERIFY(unstartable.restart(serial, instanceId)); // nothing runs: a new run may start
    }
};

int main(int argc, char** argv)
{
    // Comes before the application object because a restart discards everything set up so far in
    // the process.
    SimulatedPhoneOnBus::restartUnderEmulationIfNeeded(argv);
    QCoreApplication app(argc, argv);
    UsbDeviceRecoveryTest test;
    // qExec returns the number of failed tests, so the exit code is 0 only if all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "UsbDeviceRecoveryTest.moc"
