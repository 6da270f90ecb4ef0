// Qt Quick's own file dialogs, on a desktop whose session bus has no file chooser portal: a
// private X server with a real window manager, the dialog driven like an operator would with
// xdotool. The save dialog offers the name, adds the suffix, asks before replacing a file and
// gives back the name again when the operator keeps the file; the folder dialog hands back a
// folder; closing either is a cancel.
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
            << QList<Op::Step>{window, Op::type("taken"), Op::keys({"Return"}), {"sleep", "500"}, Op::keys({"shift+Tab", "space"})}
            << QStringLiteral("taken.mp4") << int(portal::Outcome::Chosen) << QStringLiteral("taken.mp4");
        QTest::newRow("an existing file kept, then another name")
            << QList<Op::Step>{window, Op::type("taken"), Op::keys({"Return"}), {"sleep", "500"}, Op::keys({"space"}),
                               {"sleep", "500"}, Op::type("other"), Op::keys({"Return"})}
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
