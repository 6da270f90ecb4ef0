// The save dialog through the desktop portal: a private dbus-daemon whose only portal is the
// stand-in FileChooser, which records what it was asked (title, offered name, file type). The
// operator's choice saves the recording; a cancel reports nothing. On a bus without a portal, Qt
// Quick's own save dialog opens on the test's private desktop and an operator (xdotool) saves.
#include "ConfigFolder.h"
#include "MediaFixture.h"

#include "platform/process.h"
#include "DialogOperator.h"
#include "PrivateDesktop.h"
#include "platform/environment.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"
#include "workbench/MediaOutputController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

using namespace tavrin::test;

namespace {

const QString stagedName = QStringLiteral("iPhone_20260315_142501_3f9a1c2e.mp4");

QString stageRecording()
{
    const QString folder = MediaOutputController::stagingFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(stagedName);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(4096, 'r'));
    file.close();
    const QJsonObject entry{{"path", path}, {"device", "001"}, {"name", stagedName}, {"recovered", false}};
    writeConfigFile(QJsonDocument(QJsonObject{{"version", 1}, {"output", QJsonObject{{"pending", QJsonArray{entry}}}}}).toJson());
    return path;
}

std::unique_ptr<platform::process::Process> start(const std::string& program, const std::vector<std::string>& arguments)
{
    platform::process::LaunchOptions options;
    options.program = program;
    options.arguments = arguments;
    options.output = platform::process::Stream::Null;
    return platform::process::spawn(options);
}

} // namespace

class MediaOutputPortalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        // The bus must be ours before Qt first connects to a session bus.
        bus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(bus->running(), bus->failure().c_str());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase() { bus.reset(); }

    void init() { removeConfigFolder(); }

    void withoutAPortalQtQuicksDialogSaves()
    {
        const QString staged = stageRecording();
        const QDir videos(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
        QVERIFY(videos.mkpath(QStringLiteral(".")));
        DialogOperator play({DialogOperator::waitForWindow("保存录制"), DialogOperator::settle(), DialogOperator::keys({"Return"})},
                            {DialogOperator::escape("保存录制")});
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        media.chooseSaveRecording(staged);
        const std::string failure = play.finish();
        QVERIFY2(failure.empty(), failure.c_str());
        QCOMPARE(media.status(), QStringLiteral("录制已保存：%1").arg(videos.filePath(stagedName)));
        QVERIFY(!QFile::exists(staged));
        QCOMPARE(QFileInfo(videos.filePath(stagedName)).size(), qint64(4096));
    }

    void theOperatorsChoiceOrCancel_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("chosen") << false;
        QTest::newRow("cancelled") << true;
    }

    void theOperatorsChoiceOrCancel()
    {
        QFETCH(bool, cancel);
        const QString staged = stageRecording();
        TempDir chosen;
        const std::string asked = (chosen / "asked.json").string();
        auto portal = start("/usr/bin/python3", {TAVRIN_STAND_IN_PORTAL, asked, cancel ? "-" : chosen.path().string()});
        QVERIFY(portal);
        QVERIFY2(QTest::qWaitFor(
                     [] {
                         return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
                     },
                     10000),
                 "the stand-in portal is on the bus");

        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        media.chooseSaveRecording(staged);
        const Ending ended = endChild(portal.get());
        QVERIFY2(ended.how == Ending::How::EndedWhenAsked, describe(ended).c_str());

        QFile record(QString::fromStdString(asked));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject call = QJsonDocument::fromJson(record.readLine()).object();
        QCOMPARE(call.value("method").toString(), QStringLiteral("SaveFile"));
        QCOMPARE(call.value("title").toString(), QStringLiteral("保存录制"));
        QCOMPARE(call.value("current_name").toString(), stagedName);
        const QJsonArray mp4{QStringLiteral("MP4 视频 (*.mp4)"), QJsonArray{QJsonArray{0, QStringLiteral("*.mp4")}}};
        QCOMPARE(call.value("filters"), QJsonValue(QJsonArray{mp4}));
        QCOMPARE(call.value("current_filter"), QJsonValue(mp4));
        const QString target = QString::fromStdString((chosen / stagedName.toStdString()).string());
        if (cancel) {
            QVERIFY(media.status().isEmpty());
            QVERIFY(QFile::exists(staged));
            QVERIFY(!QFile::exists(target));
        } else {
            QCOMPARE(media.status(), QStringLiteral("录制已保存：%1").arg(target));
            QVERIFY(!QFile::exists(staged));
            QCOMPARE(QFileInfo(target).size(), qint64(4096));
        }
    }

private:
    std::unique_ptr<PrivateSessionBus> bus;
};

int main(int argc, char** argv)
{
    // The save dialog opens in the user's Videos folder: a home of the test's own.
    const TempDir home;
    platform::env::set("HOME", home.path().string());
    return runOnPrivateDesktop<MediaOutputPortalTest>(argc, argv);
}
#include "MediaOutputPortalTest.moc"
