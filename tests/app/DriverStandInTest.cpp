// The driver installer program for real, through the workbench's first-run client, with the
// simulated phone on umockdev's bus: its rule goes to a private rules folder and udev's control
// program is a recording script, so the machine's udev is never touched. The program restarts
// itself under umockdev's preload library.
#include "SimulatedPhoneOnBus.h"

#include "usb/UsbFirstRunInstallerClient.h"

#include "platform/driver_components.h"
#include "platform/environment.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavrin::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const QString serial = QStringLiteral("00008110-001A2C3E0E81801E");
const std::string busSerial = "00008110001A2C3E0E81801E";

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeProgram(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

QStringList stagesOf(const QSignalSpy& spy)
{
    QStringList stages;
    for (const auto& arguments : spy)
        stages << arguments.at(1).toString();
    return stages;
}

} // namespace

class DriverStandInTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir_;
    fs::path rules_;
    fs::path udevLog_;

    struct Run {
        QStringList stages;
        QVariantList finished;
    };

    Run prepare(bool cancelWhileInstalling = false)
    {
        UsbFirstRunInstallerClient client(nullptr, QStringLiteral(TAVRIN_DRIVER_FOLDER));
        QSignalSpy stages(&client, &UsbFirstRunInstallerClient::stageChanged);
        QSignalSpy finished(&client, &UsbFirstRunInstallerClient::finished);
        QSignalSpy diagnostics(&client, &UsbFirstRunInstallerClient::diagnostic);
        if (cancelWhileInstalling)
            connect(&client, &UsbFirstRunInstallerClient::stageChanged, &client,
                    [&client](const QString&, const QString& stage) {
                        if (stage == QStringLiteral("InstallingDriver"))
                            client.cancel();
                    });
        if (!client.start(serial))
            return {};
        const auto ended = [&] {
            for (const auto& arguments : diagnostics)
                if (arguments.at(0).toString().contains(QStringLiteral("event=process_finished")))
                    return true;
            return false;
        };
        QElapsedTimer timer;
        timer.start();
        while (!ended() && timer.elapsed() < 20000)
            QTest::qWait(10);
        if (!ended())
            qWarning("the driver installer did not end within 20 s");
        return {stagesOf(stages), finished.count() == 1 ? finished.at(0) : QVariantList{}};
    }

    // Runs the installer as the unprivileged user nobody, with pkexec replaced by `prompt` in a
    // private mount namespace; the exit code and what it printed.
    std::pair<int, std::string> runUnprivileged(const fs::path& prompt, const std::vector<std::string>& arguments)
    {
        const fs::path overlay = *dir_ / "overlay";
        fs::create_directories(overlay / "upper");
        fs::create_directories(overlay / "work");
        fs::remove(overlay / "upper/pkexec");
        fs::copy_file(prompt, overlay / "upper/pkexec");
        fs::permissions(overlay / "upper/pkexec", fs::perms(04755));
        // The simulated USB world stays with the test: the installer needs none of it here.
        std::string script = "unset LD_PRELOAD UMOCKDEV_DIR; mount -t overlay overlay -o lowerdir=/usr/bin,upperdir=" + (overlay / "upper").string()
            + ",workdir=" + (overlay / "work").string() + " /usr/bin && exec /usr/bin/setpriv --reuid=65534 "
            + "--regid=65534 --clear-groups -- " + TAVRIN_DRIVER_FOLDER + "/Tavrin.Driver";
        for (const auto& argument : arguments)
            script += " " + argument;
        platform::process::LaunchOptions options;
        options.program = "/usr/bin/unshare";
        options.arguments = {"--mount", "--propagation", "private", "/bin/sh", "-c", script + " 2>&1"};
        options.output = platform::process::Stream::Pipe;
        return finish(platform::process::spawn(options));
    }

    static std::pair<int, std::string> finish(std::unique_ptr<platform::process::Process> child)
    {
        std::string text;
        char buffer[512];
        for (long got; (got = child->read(buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        auto ended = child->wait(10s);
        if (ended.outcome == platform::process::WaitResult::Outcome::TimedOut)
            tavrin::test::endChild(child.get());
        return {ended.outcome == platform::process::WaitResult::Outcome::Exited ? ended.code : -1, text};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(SimulatedPhoneOnBus::emulationActive(), "the test runs under umockdev's preload library");
    }

    void init()
    {
        dir_ = std::make_unique<TempDir>();
        rules_ = *dir_ / "rules.d";
        udevLog_ = *dir_ / "udevadm.log";
        fs::create_directories(rules_);
        fs::create_directories(*dir_ / "run");
        fs::permissions(*dir_ / "run", fs::perms::owner_all);
        writeProgram(*dir_ / "udevadm", "#!/bin/sh\necho \"$*\" >> " + udevLog_.string() + "\n");
        platform::env::set("XDG_RUNTIME_DIR", (*dir_ / "run").string());
        platform::env::set("TAVRIN_DRIVER_RULES_DIR", rules_.string());
        platform::env::set("TAVRIN_DRIVER_UDEVADM", (*dir_ / "udevadm").string());
        platform::env::unset("TAVRIN_DRIVER_SYSTEM_ROOT");
    }

    void cleanup()
    {
        dir_.reset();
    }

    void phoneOnTheBus()
    {
        SimulatedPhoneOnBus phone(busSerial);
        const Run run = prepare();
        QCOMPARE(run.stages, (QStringList{"Checking", "InstallingDriver", "Result"}));
        QCOMPARE(run.finished.value(1).toString(), QStringLiteral("Result"));
        const std::string rule = readText(rules_ / platform::drivers::appleDeviceAccessRuleFile);
        QVERIFY2(rule.find("ATTR{idVendor}==\"05ac\"") != std::string::npos, rule.c_str());
        QVERIFY2(rule.find("SUBSYSTEM==\"usb\"") != std::string::npos, rule.c_str());
        QCOMPARE(readText(udevLog_),
                 std::string("control --reload\ntrigger --action=add --subsystem-match=usb --attr-match=idVendor=05ac\n"));
        // The installer's view agrees with the workbench's inventory.
        QVERIFY(!fs::exists(rules_ / (std::string(".") + std::string(platform::drivers::appleDeviceAccessRuleFile) + ".new")));
    }

    void odd_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<QString>("finalStage");
        QTest::newRow("phone absent") << "absent" << QStringList{"Checking", "Disconnected"} << "Disconnected";
        QTest::newRow("phone unplugged") << "unplugged" << QStringList{"Checking", "Disconnected"} << "Disconnected";
        QTest::newRow("no usbmuxd") << "no usbmuxd" << QStringList{"Checking", "StoreAction"} << "StoreAction";
        QTest::newRow("rules folder unwritable") << "unwritable" << QStringList{"Checking", "InstallingDriver", "DriverFailed"}
                                                 << "DriverFailed";
        QTest::newRow("udev does not apply it") << "udev fails" << QStringList{"Checking", "InstallingDriver", "Replug"} << "Replug";
        QTest::newRow("another run holds the lock") << "locked" << QStringList{"Busy"} << "Busy";
        QTest::newRow("cancelled while udev works") << "cancel" << QStringList{"Checking", "InstallingDriver", "Cancelled"}
                                                    << "Cancelled";
    }

    void odd()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, stages);
        QFETCH(QString, finalStage);
        SimulatedPhoneOnBus phone(situation == QStringLiteral("absent") ? "00008030000A11223344556E" : busSerial);
        if (situation == QStringLiteral("unplugged"))
            phone.unplug();
        if (situation == QStringLiteral("no usbmuxd")) {
            fs::create_directories(*dir_ / "root");
            platform::env::set("TAVRIN_DRIVER_SYSTEM_ROOT", (*dir_ / "root").string());
        }
        if (situation == QStringLiteral("unwritable")) {
            fs::remove(rules_);
            std::ofstream(rules_) << "a file, not a folder\n";
        }
        if (situation == QStringLiteral("udev fails"))
            writeProgram(*dir_ / "udevadm", "#!/bin/sh\nexit 1\n");
        if (situation == QStringLiteral("cancel")) // the trigger never ends by itself
            writeProgram(*dir_ / "udevadm", "#!/bin/sh\necho \"$*\" >> " + udevLog_.string() + "\nexec sleep 30\n");
        platform::runtime::InstanceLock lock;
        if (situation == QStringLiteral("locked")) {
            std::error_code error;
            QVERIFY(lock.tryAcquire("Local\\Tavrin.Driver.lock", error));
        }
        const Run run = prepare(situation == QStringLiteral("cancel"));
        QCOMPARE(run.stages, stages);
        QCOMPARE(run.finished.value(1).toString(), finalStage);
        QVERIFY(!run.finished.value(2).toString().isEmpty());
        if (situation == QStringLiteral("unwritable"))
            QCOMPARE(run.finished.value(2).toString(), QStringLiteral("无法写入 Apple 设备访问规则（系统错误 20）。"));
        if (situation != QStringLiteral("unwritable") && situation != QStringLiteral("udev fails") && situation != QStringLiteral("cancel"))
            QVERIFY(!fs::exists(rules_ / platform::drivers::appleDeviceAccessRuleFile));
    }

    // The operator's run installs the rule, leaves a current one alone and repairs a changed one.
    void operatorMode()
    {
        const auto runOperator = [](std::vector<std::string> arguments) {
            platform::process::LaunchOptions options;
            options.program = fs::path(TAVRIN_DRIVER_FOLDER) / "Tavrin.Driver";
            options.arguments = std::move(arguments);
            options.output = platform::process::Stream::Pipe;
            return finish(platform::process::spawn(options));
        };
        const fs::path rule = rules_ / platform::drivers::appleDeviceAccessRuleFile;
        auto [code, text] = runOperator({});
        QCOMPARE(code, 0);
        QVERIFY2(text.find("已安装 Apple 设备访问规则") != std::string::npos, text.c_str());
        const std::string installed = readText(rule);
        QVERIFY(installed.find("05ac") != std::string::npos);
        std::tie(code, text) = runOperator({"--select-device", serial.toStdString()});
        QCOMPARE(code, 0);
        QVERIFY2(text.find("Apple 设备访问规则已安装") != std::string::npos, text.c_str());
        std::ofstream(rule) << "# changed by hand\n";
        std::tie(code, text) = runOperator({});
        QCOMPARE(code, 0);
        QVERIFY2(text.find("已修复 Apple 设备访问规则") != std::string::npos, text.c_str());
        QCOMPARE(readText(rule), installed);
        std::tie(code, text) = runOperator({"--unknown"});
        QCOMPARE(code, 64);
    }
    // Without rights the rule is written through the elevation helper, with the places handed
    // on as arguments (the helper keeps no environment).
    void operatorModeWithoutRights()
    {
        const fs::path rule = rules_ / platform::drivers::appleDeviceAccessRuleFile;
        writeProgram(*dir_ / "declines", "#!/bin/sh\nexit 126\n");
        auto [code, text] = runUnprivileged(*dir_ / "declines", {});
        QVERIFY2(code == 1, text.c_str());
        QVERIFY2(text.find("管理员授权未获准") != std::string::npos, text.c_str());
        QVERIFY(!fs::exists(rule));

        std::tie(code, text) = runUnprivileged(TAVRIN_CONSENT_GRANTED, {});
        QCOMPARE(code, 0);
        QVERIFY2(text.find("已安装 Apple 设备访问规则") != std::string::npos, text.c_str());
        QVERIFY(readText(rule).find("05ac") != std::string::npos);
        QCOMPARE(readText(udevLog_),
                 std::string("control --reload\ntrigger --action=add --subsystem-match=usb --attr-match=idVendor=05ac\n"));
    }
};

int main(int argc, char** argv)
{
    SimulatedPhoneOnBus::restartUnderEmulationIfNeeded(argv);
    QCoreApplication app(argc, argv);
    DriverStandInTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DriverStandInTest.moc"
