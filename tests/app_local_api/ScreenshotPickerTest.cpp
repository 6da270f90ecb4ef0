// The folder picker through the desktop portal: a stand-in FileChooser on a private session bus
// answers OpenFile with a folder (taken as the new folder) or a cancel (nothing changes), and
// records what it was asked: the title, a folder choice, and the current folder to open in.
#include "ApiBench.h"
#include "ConfigFolder.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "screenshot/ScreenshotController.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <optional>

using namespace tavrin::test;
namespace process = platform::process;

namespace {

// One line of the child's output within `limitMs`, without its line feed.
std::optional<std::string> readLine(process::Process& child, int limitMs)
{
    std::string line;
    char c = 0;
    while (true) {
        pollfd ready{child.outputHandle(), POLLIN, 0};
        if (::poll(&ready, 1, limitMs) <= 0 || child.read(&c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

class ScreenshotPickerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
        std::ofstream(scratch / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:dir=" << scratch.path().string() << "</listen>"
            << "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        process::LaunchOptions bus;
        bus.program = "/usr/bin/dbus-daemon";
        bus.arguments = {"--config-file=" + (scratch / "bus.conf").string(), "--nofork", "--print-address=1"};
        bus.output = process::Stream::Pipe;
        daemon = process::spawn(bus);
        const auto address = readLine(*daemon, 5000);
        QVERIFY2(address && !address->empty(), "the private bus's address within 5 s");
        platform::env::set("DBUS_SESSION_BUS_ADDRESS", *address);
    }

    void cleanupTestCase() { endChild(daemon.get()); }

    void pick_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("a folder is chosen") << true;
        QTest::newRow("the picker is cancelled") << false;
    }

    void pick()
    {
        QFETCH(bool, confirmed);
        const std::string chosen = (scratch / "chosen folder").string();
        const std::filesystem::path record = scratch / "asked";
        std::filesystem::remove(record);
        process::LaunchOptions options;
        options.program = "/usr/bin/python3";
        options.arguments = {TAVRIN_STAND_IN_PORTAL, record.string(), confirmed ? chosen : "-"};
        options.output = process::Stream::Pipe;
        auto portal = process::spawn(options);
        const auto ready = readLine(*portal, 10000);
        QVERIFY2(ready == std::string("ready"), "the stand-in portal's name on the bus within 10 s");

        ControlDoubles doubles;
        MirrorCoreBridge core;
        UsbFrameProvider frames;
        MirroredPhones projection{&core, &doubles.model, &frames};
        LocalConfigStore store;
        ScreenshotController controller(&doubles.model, &frames, &projection, &store);
        const QString before = controller.directory();
        controller.chooseDirectory();
        endChild(portal.get());

        QCOMPARE(controller.directory(), confirmed ? QString::fromStdString(chosen) : before);
        QFile asked(QString::fromStdString(record.string()));
        QVERIFY(asked.open(QIODevice::ReadOnly));
        const QJsonObject call = QJsonDocument::fromJson(asked.readLine()).object();
        QCOMPARE(call.value("method").toString(), QStringLiteral("OpenFile"));
        QCOMPARE(call.value("title").toString(), QStringLiteral("选择截图保存位置"));
        QCOMPARE(call.value("directory"), QJsonValue(true));
        QCOMPARE(call.value("current_folder").toString(), before);
    }

private:
    TempDir scratch;
    std::unique_ptr<process::Process> daemon;
};

QTEST_GUILESS_MAIN(ScreenshotPickerTest)
#include "ScreenshotPickerTest.moc"
