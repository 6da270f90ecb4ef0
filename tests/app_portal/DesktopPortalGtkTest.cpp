// The file dialogs through Debian's real desktop portal: xdg-desktop-portal started by a private
// session bus on the first call, with its GTK back end showing GTK's own dialogs on a private X
// server, driven with xdotool. The GTK dialogs need an operator; xdotool plays one.
#include "DialogOperator.h"
#include "PrivateDesktop.h"

#include "platform/environment.h"
#include "portal/PortalFileChooser.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const portal::FileType mp4{QStringLiteral("MP4 视频 (*.mp4)"), QStringLiteral("*.mp4")};
const std::string saveTitle = "保存录制";
const std::string folderTitle = "选择截图保存位置";
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

QString describe(const portal::Answer& answer)
{
    return QStringLiteral("outcome %1, path %2").arg(int(answer.outcome)).arg(answer.path);
}

} // namespace

class DesktopPortalGtkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char* program : {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk"})
            if (!std::filesystem::exists(program))
                QFAIL("xdg-desktop-portal and xdg-desktop-portal-gtk are needed (scripts/packages.txt)");
        bus = std::make_unique<PrivateSessionBus>(std::vector<std::string>{"/usr/share/dbus-1/services"});
        QVERIFY2(bus->running(), bus->failure().c_str());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // Not running yet: the bus starts the portal on the first call.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService).value());
    }

    void cleanupTestCase() { bus.reset(); }

    void theSaveDialog_data()
    {
        QTest::addColumn<QList<DialogOperator::Step>>("play");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("chosen"); // below the test's folder
        using Op = DialogOperator;
        const auto window = Op::waitForWindow(saveTitle);
        const std::string target = (scratch / "saved" / "clip.mp4").string();
        QTest::newRow("a path typed") << QList<Op::Step>{window, Op::settle(), Op::type(target), Op::keys({"Return"})}
                                      << int(portal::Outcome::Chosen) << QStringLiteral("saved/clip.mp4");
        QTest::newRow("cancel") << QList<Op::Step>{window, Op::settle(), Op::keys({"alt+c"})} << int(portal::Outcome::Cancelled)
                                << QString();
        QTest::newRow("escape") << QList<Op::Step>{window, Op::settle(), Op::keys({"Escape"})} << int(portal::Outcome::Cancelled)
                                << QString();
    }

    void theSaveDialog()
    {
        QFETCH(QList<DialogOperator::Step>, play);
        QFETCH(int, outcome);
        QFETCH(QString, chosen);
        QVERIFY(QDir().mkpath(QString::fromStdString((scratch / "saved").string())));
        const portal::Answer answer = operate(play, "save " + std::string(QTest::currentDataTag()), saveTitle, [] {
            return portal::saveFile(QString::fromStdString(saveTitle), QStringLiteral("iPhone_20260315_142501_3f9a1c2e.mp4"), mp4);
        });
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY2(int(answer.outcome) == outcome, qPrintable(describe(answer)));
        QCOMPARE(answer.path, chosen.isEmpty() ? QString() : QDir(QString::fromStdString(scratch.path().string())).filePath(chosen));
    }

    void theFolderDialog()
    {
        const std::string folder = (scratch / "shots").string();
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        using Op = DialogOperator;
        const QList<Op::Step> play{Op::waitForWindow(folderTitle), Op::settle(),
                                   // A "/" typed opens GTK's location field with the path begun.
                                   {"xdotool", "type", "/"}, Op::settle(),
                                   {"xdotool", "type", "--delay", "20", folder.substr(1) + "/"}, Op::settle(), Op::keys({"Return"}),
                                   Op::settle(), Op::keys({"alt+s"})};
        const portal::Answer answer = operate(play, "folder", folderTitle, [] {
            return portal::chooseFolder(QString::fromStdString(folderTitle), QDir::homePath());
        });
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY2(answer.outcome == portal::Outcome::Chosen, qPrintable(describe(answer)));
        QCOMPARE(answer.path, QString::fromStdString(folder));
    }

private:
    // Runs `ask` while the operator plays `play` (a screenshot after its first step); an operator
    // that fails presses Escape in the dialog, which ends the wait.
    template <typename Ask>
    portal::Answer operate(const QList<DialogOperator::Step>& play, const std::string& name, const std::string& title, Ask ask)
    {
        std::vector<DialogOperator::Step> steps(play.begin(), play.end());
        const auto shot = DialogOperator::screenshot((scratch / (name + ".png")).string());
        steps.insert(steps.begin() + 1, shot.begin(), shot.end());
        DialogOperator operatorPlay(steps, {DialogOperator::escape(title)});
        portal::Answer answer;
        {
            Watchdog watch(100s, "the operator's answer to the portal's dialog");
            answer = ask();
        }
        failure = operatorPlay.finish();
        return answer;
    }

    TempDir scratch;
    std::unique_ptr<PrivateSessionBus> bus;
    std::string failure; // the last operator's
};

int main(int argc, char** argv)
{
    // The portal picks its back end by the desktop's name (the GTK one serves "gnome"); its
    // activated services inherit this environment from the bus.
    const TempDir home;
    const TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    platform::env::set("HOME", home.path().string());
    platform::env::set("XDG_RUNTIME_DIR", runtime.path().string());
    platform::env::set("XDG_CURRENT_DESKTOP", "gnome");
    platform::env::set("GTK_USE_PORTAL", "0");
    platform::env::set("NO_AT_BRIDGE", "1");
    return runOnPrivateDesktop<DesktopPortalGtkTest>(argc, argv);
}

#include "DesktopPortalGtkTest.moc"
