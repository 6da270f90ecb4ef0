// The driver environment manager: its request spacing and stale answers on a manual clock (a
// worker that is shutting down never answers, so each answer is handed in by the test), the texts
// of the environment records, and the start of the driver manager program, detached, against a
// stand-in that records how it was started.
#include "DeviceFixtures.h"
#include "devtree/SysfsFixture.h"

#include "devices/UsbCoreWorker.h"
#include "usb/UsbDriverManager.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/ManualClock.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString checking = QStringLiteral("正在后台检查 Apple USB 驱动环境…");
const QString usable = QStringLiteral("Apple 设备服务可用；投屏过滤驱动需对所选设备单独检查。");
const QString udid = QStringLiteral("00008110-001A2C3E0E81801E");

QVariantMap healthy()
{
    return {{"result", 0}, {"appleInstalled", true}, {"appleRunning", true}, {"standardMux", true}, {"captureMux", false}};
}

struct Record {
    QStringList arguments;
    QString workingFolder;
    int pid = 0;
};

// What the stand-in wrote, once the whole file is there.
std::optional<Record> readRecord(const QString& path, int timeoutMs = 5000)
{
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, timeoutMs))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Record record;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QString value = line.section('=', 1);
        if (line.startsWith("arg="))
            record.arguments << value;
        else if (line.startsWith("cwd="))
            record.workingFolder = value;
        else if (line.startsWith("pid="))
            record.pid = value.toInt();
    }
    return record;
}

// The fields of /proc/<pid>/stat after the command: state and parent.
std::optional<std::pair<char, int>> processState(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size())
        return std::nullopt;
    char state = text[close + 2];
    int parent = std::atoi(text.c_str() + close + 4);
    return std::make_pair(state, parent);
}

// Children of this process that ended and were never reaped.
QList<int> zombieChildren()
{
    QList<int> zombies;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        const auto state = processState(pid);
        if (state && state->second == ::getpid() && state->first == 'Z')
            zombies << pid;
    }
    return zombies;
}

} // namespace

class UsbDriverManagerTest : public QObject {
    Q_OBJECT

    // A manager whose worker takes no more requests: the test answers in the worker's place.
    struct Bench {
        Bench() : worker(nullptr, tree.roots()) { worker.beginShutdown(); }
        SysfsFixture tree;
        UsbCoreWorker worker;
        ManualClock clock;
    };

private slots:
    void environmentRecordsGiveTheirTexts_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("ready");
        QTest::newRow("core not loaded") << QVariantMap{{"result", -2}, {"detail", "USB 核心不可用。"}}
                                         << "读取驱动环境失败，错误码 -2。USB 核心不可用。" << false;
        QTest::newRow("core error") << QVariantMap{{"result", -7}} << "读取驱动环境失败，错误码 -7。" << false;
        QTest::newRow("not installed, though running")
            << with(healthy(), "appleInstalled", false) << "未安装 usbmuxd。请打开驱动管理程序安装。" << false;
        QTest::newRow("not running") << with(healthy(), "appleRunning", false) << "usbmuxd 未运行。" << false;
        QTest::newRow("no mux answers") << with(healthy(), "standardMux", false) << "Apple USB 通信服务不可用。" << false;
        QTest::newRow("capture mux only")
            << with(with(healthy(), "standardMux", false), "captureMux", true) << usable << true;
        QTest::newRow("standard mux only") << healthy() << usable << true;
        QTest::newRow("missing keys read as absent") << QVariantMap{} << "未安装 usbmuxd。请打开驱动管理程序安装。" << false;
    }

    void environmentRecordsGiveTheirTexts()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, status);
        QFETCH(bool, ready);
        Bench bench;
        UsbDriverManager drivers(&bench.worker, nullptr, bench.clock);
        QCOMPARE(drivers.status(), checking);
        QVERIFY(!drivers.environmentKnown());
        drivers.environmentChecked(1, record);
        QVERIFY(drivers.environmentKnown());
        QCOMPARE(drivers.status(), status);
        QCOMPARE(drivers.serviceReady(), ready);
    }

    void requestsAreSpacedFromTheLastRequestAndStaleAnswersIgnored()
    {
        Bench bench;
        UsbDriverManager drivers(&bench.worker, nullptr, bench.clock);
        QSignalSpy changes(&drivers, &UsbDriverManager::statusChanged);
        drivers.refresh(); // in flight: nothing
        drivers.environmentChecked(7, healthy()); // not the latest request
        QVERIFY(!drivers.environmentKnown());
        QCOMPARE(drivers.status(), checking);
        QCOMPARE(changes.size(), 0);
        bench.clock.advance(200ms);
        drivers.environmentChecked(1, healthy());
        QCOMPARE(drivers.status(), usable);
        bench.clock.advance(1000ms);
        drivers.refresh(); // 1.2 s after the request
        QCOMPARE(drivers.status(), usable);
        bench.clock.advance(1299ms);
        drivers.refresh();
        QCOMPARE(drivers.status(), usable);
        bench.clock.advance(1ms); // 2.5 s after the request
        drivers.refresh();
        QCOMPARE(drivers.status(), checking);
        QVERIFY(drivers.serviceReady()); // the last answer's flag holds during the re-check
        drivers.environmentChecked(1, with(healthy(), "appleRunning", false));
        QCOMPARE(drivers.status(), checking);
        drivers.environmentChecked(2, with(healthy(), "appleRunning", false));
        QCOMPARE(drivers.status(), QStringLiteral("usbmuxd 未运行。"));
        QVERIFY(!drivers.serviceReady());
        QCOMPARE(changes.size(), 3);
    }

    void withoutAWorkerNothingIsAsked()
    {
        ManualClock clock;
        UsbDriverManager drivers(nullptr, nullptr, clock);
        drivers.refresh();
        QCOMPARE(drivers.status(), QString());
        QVERIFY(!drivers.serviceReady());
        QVERIFY(!drivers.environmentKnown());
    }

    void aMissingOrUnstartableProgramKeepsTheFlag()
    {
        Bench bench;
        TempDir empty;
        UsbDriverManager drivers(&bench.worker, nullptr, bench.clock, QString::fromStdString(empty.path().string()));
        drivers.environmentChecked(1, healthy());
        QSignalSpy changes(&drivers, &UsbDriverManager::statusChanged);
        QVERIFY(!drivers.openManagerFor(udid));
        QCOMPARE(drivers.status(), QStringLiteral("未找到 Tavrin.Driver。"));
        QVERIFY(drivers.serviceReady());
        QVERIFY(!drivers.openManager());
        QCOMPARE(changes.size(), 1);

        std::ofstream(empty / "Tavrin.Driver") << "not a program\n"; // present, not executable
        QVERIFY(!drivers.openManagerFor(udid));
        QCOMPARE(drivers.status(), QStringLiteral("无法启动驱动管理程序。"));
        QVERIFY(drivers.serviceReady());
    }

    void theProgramStartsDetachedInItsFolder_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a phone") << udid << QStringList{"--select-device", udid};
        QTest::newRow("no phone") << QString() << QStringList{};
    }

    void theProgramStartsDetachedInItsFolder()
    {
        QFETCH(QString, phone);
        QFETCH(QStringList, arguments);
        TempDir scratch;
        const QString recordPath = QString::fromStdString((scratch / "record").string());
        platform::env::set("TAVRIN_DRIVER_RECORD", recordPath.toStdString());
        platform::env::set("TAVRIN_DRIVER_LINGER_MS", "0");
        Bench bench;
        UsbDriverManager drivers(&bench.worker, nullptr, bench.clock, QStringLiteral(TAVRIN_DRIVER_STAND_IN_FOLDER));
        QSignalSpy changes(&drivers, &UsbDriverManager::statusChanged);
        QVERIFY(drivers.openManagerFor(phone));
        QCOMPARE(changes.size(), 0);
        const auto record = readRecord(recordPath);
        QVERIFY2(record, "the stand-in's record of its start");
        QCOMPARE(record->arguments, arguments);
        QCOMPARE(record->workingFolder, QStringLiteral(TAVRIN_DRIVER_STAND_IN_FOLDER));
        // Nothing of the start is left for this process to reap.
        QCOMPARE(zombieChildren(), QList<int>{});
        const auto state = processState(record->pid);
        QVERIFY(!state || state->second != ::getpid());
    }

    void theProgramOutlivesTheProcessThatOpenedIt()
    {
        TempDir scratch;
        const QString recordPath = QString::fromStdString((scratch / "record").string());
        platform::env::set("TAVRIN_DRIVER_RECORD", recordPath.toStdString());
        platform::env::set("TAVRIN_DRIVER_LINGER_MS", "30000");
        // This process adopts orphans below it, so the stand-in stays in reach to be ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        platform::process::LaunchOptions options;
        options.program = TAVRIN_DRIVER_LAUNCH_PROBE;
        options.arguments = {TAVRIN_DRIVER_STAND_IN_FOLDER, udid.toStdString()};
        options.output = platform::process::Stream::Null;
        auto launcher = platform::process::spawn(options);
        const auto record = readRecord(recordPath);
        QVERIFY2(record, "the stand-in's record of its start");
        QCOMPARE(record->arguments, (QStringList{"--select-device", udid}));

        QVERIFY(launcher->kill());
        QCOMPARE(launcher->wait(2s).outcome, platform::process::WaitResult::Outcome::Signaled);
        QTest::qWait(200);
        const auto state = processState(record->pid);
        QVERIFY2(state, "the stand-in ended with the process that opened it");
        QVERIFY(state->first != 'Z');
        QCOMPARE(state->second, ::getpid()); // adopted: its launcher left it to the system

        // Ended the bounded way: asked, a limited wait, then killed and reaped.
        const auto ended = tavrin::test::endChild(record->pid);
        QVERIFY2(ended.how != tavrin::test::Ending::How::NeverStarted, tavrin::test::describe(ended).c_str());
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0) == 0);
        // The launcher was killed at a moment of the test's choosing, possibly before it had
        // reaped the middle process of its detached start; that one was then handed to this
        // process. Only the stand-in itself must leave nothing behind.
        for (const int zombie : zombieChildren()) {
            if (zombie != record->pid)
                ::waitpid(zombie, nullptr, WNOHANG);
        }
        QCOMPARE(zombieChildren(), QList<int>{});
        QVERIFY2(!processState(record->pid), "the stand-in was reaped");
    }
};

QTEST_GUILESS_MAIN(UsbDriverManagerTest)
#include "UsbDriverManagerTest.moc"
