// Qt Quick's own file dialogs, on a desktop whose session bus has no file chooser portal: a
// private X server with a real window manager, the dialog driven like an operator would with
// xdotool. The save dialog offers the name, adds the suffix, asks before replacing a file and
// gives back the name again when the operator keeps the file; the folder dialog hands back the
// folder picked; closing either is a cancel.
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
#include <QStandardPaths>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const portal::FileType mp4{QStringLiteral("MP4 视频 (*.mp4)"), QStringLiteral("*.mp4")};
const std::string saveTitle = "保存录制";
const std::string folderTitle = "选择截图保存位置";

QString describe(const portal::Answer& answer)
{
    return QStringLiteral("outcome %1, path %2").arg(int(answer.outcome)).arg(answer.path);
}

// An operator that failed leaves its dialog open: the test closes the dialog's window then, so the
// failure is reported instead of waited for.
class CloseOnFailure {
public:
    explicit CloseOnFailure(const DialogOperator& play)
    {
        QObject::connect(&poll_, &QTimer::timeout, [&play] {
            if (!play.failed())
                return;
            for (QWindow* window : QGuiApplication::topLevelWindows())
                window->close();
        });
        poll_.start(100);
    }

private:
    QTimer poll_;
};

} // namespace

class QuickFileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(bus.running(), bus.failure().c_str());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value());
        // The save dialog opens in the user's Videos folder: make it ours.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)));
    }

    void theSaveDialog_data()
    {
        QTest::addColumn<QList<DialogOperator::Step>>("play");
        QTest::addColumn<QString>("existing"); // a file of this name is in the folder beforehand
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("chosen"); // a name in the dialog's folder
        using Op = DialogOperator;
        const auto window = Op::waitForWindow(saveTitle);
        QTest::newRow("the offered name") << QList<Op::Step>{window, Op::keys({"Return"})} << QString()
                                          << int(portal::Outcome::Chosen) << QStringLiteral("iPhone_20260315_142501_3f9a1c2e.mp4");
        QTest::newRow("a name without the suffix") << QList<Op::Step>{window, Op::type("clip"), Op::keys({"Return"})} << QString()
                                                   << int(portal::Outcome::Chosen) << QStringLiteral("clip.mp4");
        QTest::newRow("escape") << QList<Op::Step>{window, Op::keys({"Escape"})} << QString() << int(portal::Outcome::Cancelled)
                                << QString();
        QTest::newRow("an existing file replaced")
            << QList<Op::Step>{window, Op::type("taken"), Op::keys({"Return"}), Op::settle(), Op::keys({"shift+Tab", "space"})}
            << QStringLiteral("taken.mp4") << int(portal::Outcome::Chosen) << QStringLiteral("taken.mp4");
        QTest::newRow("an existing file kept, then another name")
            << QList<Op::Step>{window, Op::type("taken"), Op::keys({"Return"}), Op::settle(), Op::keys({"space"}),
                               Op::settle(), Op::type("other"), Op::keys({"Return"})}
            << QStringLiteral("taken.mp4") << int(portal::Outcome::Chosen) << QStringLiteral("other.mp4");
    }

    void theSaveDialog()
    {
        QFETCH(QList<DialogOperator::Step>, play);
        QFETCH(QString, existing);
        QFETCH(int, outcome);
        QFETCH(QString, chosen);
        const QDir folder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
        for (const QString& name : folder.entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
        if (!existing.isEmpty()) {
            QFile file(folder.filePath(existing));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        std::vector<DialogOperator::Step> steps(play.begin(), play.end());
        const auto shot = DialogOperator::screenshot((screens / (std::string(QTest::currentDataTag()) + ".png")).string());
        steps.insert(steps.begin() + 1, shot.begin(), shot.end());
        DialogOperator operatorPlay(steps);
        const CloseOnFailure rescue(operatorPlay);
        portal::Answer answer;
        {
            Watchdog watch(100s, "the operator's answer to the save dialog");
            answer = portal::saveFile(QString::fromStdString(saveTitle), QStringLiteral("iPhone_20260315_142501_3f9a1c2e.mp4"), mp4);
        }
        const std::string failure = operatorPlay.finish();
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY2(int(answer.outcome) == outcome, qPrintable(describe(answer)));
        QCOMPARE(answer.path, chosen.isEmpty() ? QString() : folder.filePath(chosen));
    }

    void theFolderDialog_data()
    {
        QTest::addColumn<QList<DialogOperator::Step>>("play");
        QTest::addColumn<QString>("initial"); // below the test's folder, which holds "shots"
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("chosen"); // below the test's folder
        using Op = DialogOperator;
        const auto window = Op::waitForWindow(folderTitle);
        // Clicks at fixed places of the dialog's fixed size: the list's first row, the accept button.
        const Op::Step acceptButton{"xdotool", "getactivewindow", "mousemove", "--window", "%1", "460", "378", "click", "1"};
        const Op::Step firstRow{"xdotool", "getactivewindow", "mousemove", "--window", "%1", "100", "111", "click", "1"};
        // Qt 6.4's dialog takes the highlighted subfolder (the first one at first): a folder is
        // chosen from the folder that holds it.
        QTest::newRow("the first folder shown") << QList<Op::Step>{window, acceptButton} << QString()
                                                << int(portal::Outcome::Chosen) << QStringLiteral("shots");
        QTest::newRow("a folder in it") << QList<Op::Step>{window, firstRow, Op::settle(), acceptButton} << QString()
                                        << int(portal::Outcome::Chosen) << QStringLiteral("shots");
        QTest::newRow("closed") << QList<Op::Step>{window, Op::keys({"Escape"})} << QString() << int(portal::Outcome::Cancelled)
                                << QString();
    }

    void theFolderDialog()
    {
        QFETCH(QList<DialogOperator::Step>, play);
        QFETCH(QString, initial);
        QFETCH(int, outcome);
        QFETCH(QString, chosen);
        const QDir folders(QString::fromStdString((screens / "folders").string()));
        QVERIFY(folders.mkpath(QStringLiteral("shots")));
        std::vector<DialogOperator::Step> steps(play.begin(), play.end());
        const auto shot = DialogOperator::screenshot((screens / ("folder " + std::string(QTest::currentDataTag()) + ".png")).string());
        steps.insert(steps.begin() + 1, shot.begin(), shot.end());
        DialogOperator operatorPlay(steps);
        const CloseOnFailure rescue(operatorPlay);
        portal::Answer answer;
        {
            Watchdog watch(100s, "the operator's answer to the folder dialog");
            answer = portal::chooseFolder(QString::fromStdString(folderTitle), folders.filePath(initial));
        }
        const std::string failure = operatorPlay.finish();
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY2(int(answer.outcome) == outcome, qPrintable(describe(answer)));
        if (answer.outcome == portal::Outcome::Chosen)
            QCOMPARE(answer.path, folders.filePath(chosen));
    }

private:
    PrivateSessionBus bus;
    TempDir screens;
};

int main(int argc, char** argv)
{
    // The dialogs open in the user's folders: a home of the test's own.
    const TempDir home;
    platform::env::set("HOME", home.path().string());
    return runOnPrivateDesktop<QuickFileDialogTest>(argc, argv);
}

#include "QuickFileDialogTest.moc"
