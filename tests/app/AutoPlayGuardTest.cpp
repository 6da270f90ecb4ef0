// The AutoPlay guard against the real desktop settings store: a private D-Bus session bus that
// starts the real dconf service, a private configuration folder, and gsettings (libglib2.0-bin)
// as the independent reader and watcher. The guard runs in a probe program per call (GLib reads
// the schema list once per process), and once in this process before the bus goes away.
#include "usb/AutoPlayGuard.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/ChildProgram.h"
#include "support/LineReader.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tavrin::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

constexpr char Schema[] = "org.gnome.desktop.media-handling";
constexpr char Key[] = "autorun-never";

// One line of a child's piped output, waiting at most `timeoutMs` for it.
std::optional<std::string> readLine(process::Process& child, int timeoutMs)
{
    return LineReader(child.outputHandle()).next(std::chrono::milliseconds(timeoutMs));
}

// Asks the child to end, waits a bounded time, then kills it; it is reaped either way.
void endChild(std::unique_ptr<process::Process>& child)
{
    tavrin::test::endChild(child.get());
    child.reset();
}

std::string gsettings(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"/usr/bin/gsettings"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult result = runChildProgram(argv);
    return result.output;
}

// The guard's result and text, as the probe prints them.
QString guard(bool withText = true)
{
    std::vector<std::string> argv{TAVRIN_AUTOPLAY_GUARD_PROBE};
    if (!withText)
        argv.push_back("--without-text");
    const ChildResult result = runChildProgram(argv);
    // The settings library may warn before the answer, and on a busy machine after it too (its
    // writer fails in its own time): the answer is the last line that starts with one.
    QStringList answers = QString::fromStdString(result.output).split('\n', Qt::SkipEmptyParts);
    answers.removeIf([](const QString& line) { return !line.startsWith("true") && !line.startsWith("false"); });
    if (result.exitCode != 0 || answers.isEmpty())
        return "probe failed: " + QString::fromStdString(result.output);
    return answers.last();
}

} // namespace

class AutoPlayGuardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/libexec/dconf-service"))
            QFAIL("dbus-daemon and dconf-service are needed (scripts/packages.txt)");
        fs::create_directories(scratch / "config");
        fs::create_directories(scratch / "run");
        fs::permissions(scratch / "run", fs::perms::owner_all);
        std::ofstream(scratch / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:dir=" << scratch.path().string() << "</listen>"
            << "<auth>EXTERNAL</auth><servicedir>/usr/share/dbus-1/services</servicedir>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // The settings service the bus starts keeps the store below this process's folders.
        platform::env::set("XDG_CONFIG_HOME", (scratch / "config").string());
        platform::env::set("XDG_RUNTIME_DIR", (scratch / "run").string());
        platform::env::set("GSETTINGS_BACKEND", "dconf");
        process::LaunchOptions bus;
        bus.program = "/usr/bin/dbus-daemon";
        bus.arguments = {"--config-file=" + (scratch / "bus.conf").string(), "--nofork", "--print-address=1"};
        bus.output = process::Stream::Pipe;
        daemon = process::spawn(bus);
        const auto address = readLine(*daemon, 5000);
        QVERIFY2(address && !address->empty(), "the private bus's address within 5 s");
        platform::env::set("DBUS_SESSION_BUS_ADDRESS", *address);
        QCOMPARE(gsettings({"get", Schema, Key}), std::string("false\n"));
    }

    void cleanupTestCase() { endChild(daemon); }

    void theFirstCallWritesAndAnnouncesTrue()
    {
        process::LaunchOptions watch;
        watch.program = "/usr/bin/gsettings";
        watch.arguments = {"monitor", Schema, Key};
        watch.output = process::Stream::Pipe;
        auto monitor = process::spawn(watch);
        QTest::qWait(300); // the monitor subscribes before the write
        QCOMPARE(guard(), QStringLiteral("true ")); // and the text left from before is cleared
        QCOMPARE(gsettings({"get", Schema, Key}), std::string("true\n"));
        const auto announced = readLine(*monitor, 5000);
        endChild(monitor);
        QVERIFY2(announced, "the watching program's change notice within 5 s");
        QCOMPARE(*announced, std::string("autorun-never: true"));
    }

    void aSecondCallWritesNothing()
    {
        const fs::path store = scratch / "config/dconf/user";
        struct stat before{};
        QCOMPARE(::stat(store.c_str(), &before), 0);
        QCOMPARE(guard(), QStringLiteral("true "));
        QTest::qWait(100);
        struct stat after{};
        QCOMPARE(::stat(store.c_str(), &after), 0);
        // The store is rewritten by replacing the file: the same file means no write.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    void aWriteTheStoreRefusesGivesTheText()
    {
        QCOMPARE(gsettings({"set", Schema, Key, "false"}), std::string());
        QTRY_COMPARE_WITH_TIMEOUT(gsettings({"get", Schema, Key}), std::string("false\n"), 5000);
        // The store's folder becomes a file: the service cannot write the database any more.
        fs::rename(scratch / "config/dconf", scratch / "config/dconf.kept");
        std::ofstream(scratch / "config/dconf") << "in the way\n";
        const QString refused = guard();
        const QString refusedWithoutText = guard(false);
        fs::remove(scratch / "config/dconf");
        fs::rename(scratch / "config/dconf.kept", scratch / "config/dconf");
        QCOMPARE(refused, QStringLiteral("false 无法关闭便携设备自动播放（系统错误 5）"));
        QCOMPARE(refusedWithoutText, QStringLiteral("false -"));
        QCOMPARE(gsettings({"get", Schema, Key}), std::string("false\n"));
        QCOMPARE(guard(), QStringLiteral("true "));
    }

    void withoutTheSchemaThereIsNothingToSwitchOff()
    {
        TempDir config;
        TempDir noSchemas;
        platform::env::set("XDG_CONFIG_HOME", config.path().string());
        platform::env::set("XDG_DATA_DIRS", noSchemas.path().string());
        const QString answer = guard();
        platform::env::unset("XDG_DATA_DIRS");
        platform::env::set("XDG_CONFIG_HOME", (scratch / "config").string());
        QCOMPARE(answer, QStringLiteral("true "));
        QVERIFY(!fs::exists(config / "dconf"));
    }

    void theWorkbenchOutlivesTheSessionBus()
    {
        // In this process, as at the workbench's start; then the bus goes away under it. GLib
        // would end the process by SIGTERM: it is caught here and counted.
        static volatile std::sig_atomic_t terminations = 0;
        struct sigaction counting{};
        counting.sa_handler = [](int) { terminations = terminations + 1; };
        struct sigaction previous{};
        QCOMPARE(::sigaction(SIGTERM, &counting, &previous), 0);
        QCOMPARE(gsettings({"set", Schema, Key, "false"}), std::string());
        QString error;
        const bool disabled = AutoPlayGuard::disablePortableDeviceAutoPlay(&error); // a write
        endChild(daemon);
        QTest::qWait(300); // time for the settings store's connection to see the bus close
        ::sigaction(SIGTERM, &previous, nullptr);
        QVERIFY(disabled);
        QCOMPARE(error, QString());
        QCOMPARE(int(terminations), 0);
    }

private:
    TempDir scratch;
    std::unique_ptr<process::Process> daemon;
};

QTEST_GUILESS_MAIN(AutoPlayGuardTest)
#include "AutoPlayGuardTest.moc"
