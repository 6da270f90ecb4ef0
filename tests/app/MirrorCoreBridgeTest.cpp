#include "FakeCoreLibrary.h"

#include "devices/MirrorCoreBridge.h"

#include "platform/environment.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#include <memory>

using namespace tavrin::test;

namespace {

const QString notFoundText = QStringLiteral("未找到 libTavrin.Core.so；请设置 TAVRIN_RUNTIME_DIR。");

QString libraryIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("libTavrin.Core.so"));
}

QString absolute(const QString& folder)
{
    return QDir(folder).absolutePath();
}

void useRuntimeDir(const QString& folder)
{
    platform::env::set("TAVRIN_RUNTIME_DIR", folder.toStdString());
}

QString currentPath()
{
    return QString::fromStdString(platform::env::get("PATH").value_or(""));
}

QString sha256sumOf(const QString& file)
{
    const auto program = findProgram("sha256sum");
    if (!program)
        return {};
    const ChildResult result = runChildProgram({program->string(), file.toStdString()});
    return QString::fromStdString(result.output).section(QLatin1Char(' '), 0, 0);
}

// Every wrapper, called on a bridge whose core is not usable: each must answer -2 and leave
// its outputs as they were.
void expectNothingUsable(MirrorCoreBridge& bridge)
{
    QVERIFY(!bridge.isLoaded());
    unsigned count = 7777;
    QCOMPARE(bridge.refreshDevices(nullptr, &count, true), -2);
    QCOMPARE(count, 7777u);
    MirrorAbi::EnvironmentInfo environment{};
    environment.appleInstalled = 55;
    QCOMPARE(bridge.environment(&environment), -2);
    QCOMPARE(environment.appleInstalled, 55u);
    int available = 9;
    QCOMPARE(bridge.libusb0Available(QStringLiteral("x"), &available), -2);
    QCOMPARE(available, 9);
    quint64 handle = 1234;
    MirrorAbi::CaptureOptions options{};
    QCOMPARE(bridge.createSession(QStringLiteral("x"), &options, &handle, false), -2);
    QCOMPARE(bridge.createSession(QStringLiteral("x"), &options, &handle, true), -2);
    QCOMPARE(handle, 1234u);
    QCOMPARE(bridge.stopSession(1), -2);
    bridge.destroySession(1);
    MirrorAbi::CaptureStatus status{};
    status.state = 3;
    QCOMPARE(bridge.sessionStatus(1, &status), -2);
    QCOMPARE(status.state, 3u);
    qint64 timestamp = -5;
    QCOMPARE(bridge.latestTimestamp(1, &timestamp), -2);
    QCOMPARE(timestamp, -5);
    unsigned size = 17;
    MirrorAbi::VideoFrameInfo frame{};
    QCOMPARE(bridge.copyFrame(1, &frame, nullptr, &size, 0, 0), -2);
    QCOMPARE(size, 17u);
    QCOMPARE(bridge.setSessionAudio(1, true), -2);
    int running = 3;
    int ready = 4;
    QCOMPARE(bridge.wirelessReceiverStatus(&running, &ready), -2);
    QCOMPARE(running, 3);
    QCOMPARE(ready, 4);
    count = 8;
    QCOMPARE(bridge.refreshWirelessDevices(nullptr, &count), -2);
    QCOMPARE(count, 8u);
    QVERIFY(!bridge.logMessage(QStringLiteral("record")));
    QCOMPARE(bridge.startWirelessReceiver(), -2);
    QCOMPARE(bridge.lastError(), bridge.loadError());
    QVERIFY(!bridge.loadError().isEmpty());
}

} // namespace

class MirrorCoreBridgeTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        savedPath = platform::env::get("PATH");
        platform::env::unset("TAVRIN_RUNTIME_DIR");
    }

    void cleanup()
    {
        if (savedPath)
            platform::env::set("PATH", *savedPath);
        platform::env::unset("TAVRIN_RUNTIME_DIR");
        QFile::remove(libraryIn(QCoreApplication::applicationDirPath()));
    }

    void withoutAnyLibraryEveryWrapperAnswersNotLoaded()
    {
        MirrorCoreBridge bridge;
        QCOMPARE(bridge.loadError(), notFoundText);
        expectNothingUsable(bridge);
        QVERIFY(bridge.wirelessControlPeers().isEmpty());
    }

    void aFileThatDoesNotLoadGivesTheLoadersText()
    {
        TempDir folder;
        const QString path = libraryIn(QString::fromStdString(folder.path().string()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a shared object");
        file.close();
        useRuntimeDir(QString::fromStdString(folder.path().string()));
        MirrorCoreBridge bridge;
        QVERIFY(bridge.loadError() != notFoundText);
        QVERIFY2(bridge.loadError().contains(QStringLiteral("libTavrin.Core.so")), qPrintable(bridge.loadError()));
        expectNothingUsable(bridge);
    }

    void refusedLibraries_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("versionCalls");
        QTest::addColumn<int>("initializeCalls");
        QTest::newRow("version 17") << "version17" << QStringLiteral("Core DLL API 版本不匹配（需要 18）。") << 1 << 0;
        QTest::newRow("missing required export")
            << "without_required" << QStringLiteral("Core DLL 缺少所需接口。") << 0 << 0;
        QTest::newRow("start fails") << "failing_start" << QStringLiteral("Core 初始化失败，错误码 -7。") << 1 << 1;
    }

    void refusedLibraries()
    {
        QFETCH(QString, variant);
        QFETCH(QString, error);
        QFETCH(int, versionCalls);
        QFETCH(int, initializeCalls);
        FakeCore fake(fakeCoreFolder(variant));
        const int versionBefore = fake.calls("im_api_version");
        const int initializeBefore = fake.calls("im_initialize");
        useRuntimeDir(fakeCoreFolder(variant));
        {
            MirrorCoreBridge bridge;
            QCOMPARE(bridge.loadError(), error);
            expectNothingUsable(bridge);
        }
        QCOMPARE(fake.calls("im_api_version") - versionBefore, versionCalls);
        QCOMPARE(fake.calls("im_initialize") - initializeBefore, initializeCalls);
        QCOMPARE(fake.calls("im_shutdown"), 0);
        QCOMPARE(fake.calls("im_log_message"), 0);
    }

    void aRefusedFirstCopyIsFinalEvenWhenTheProgramFolderHoldsAnother()
    {
        QVERIFY(QFile::copy(libraryIn(fakeCoreFolder("complete")), libraryIn(QCoreApplication::applicationDirPath())));
        useRuntimeDir(fakeCoreFolder("version17"));
        MirrorCoreBridge bridge;
        QCOMPARE(bridge.loadError(), QStringLiteral("Core DLL API 版本不匹配（需要 18）。"));
        QVERIFY(!bridge.isLoaded());
    }

    void aRuntimeFolderWithoutTheLibraryFallsBackToTheProgramFolder()
    {
        QVERIFY(QFile::copy(libraryIn(fakeCoreFolder("complete")), libraryIn(QCoreApplication::applicationDirPath())));
        TempDir empty;
        useRuntimeDir(QString::fromStdString(empty.path().string()));
        MirrorCoreBridge bridge;
        QVERIFY2(bridge.isLoaded(), qPrintable(bridge.loadError()));
        QVERIFY(currentPath().startsWith(absolute(QCoreApplication::applicationDirPath()) + QLatin1Char(':')));
        QVERIFY(!currentPath().contains(QString::fromStdString(empty.path().string())));
    }

    void aBrokenFirstCopyLeadsToTheSecondWithBothFoldersOnPath()
    {
        QVERIFY(QFile::copy(libraryIn(fakeCoreFolder("complete")), libraryIn(QCoreApplication::applicationDirPath())));
        TempDir broken;
        const QString brokenFolder = QString::fromStdString(broken.path().string());
        QFile file(libraryIn(brokenFolder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("garbage");
        file.close();
        useRuntimeDir(brokenFolder);
        MirrorCoreBridge bridge;
        QVERIFY2(bridge.isLoaded(), qPrintable(bridge.loadError()));
        const QString expected = absolute(QCoreApplication::applicationDirPath()) + QLatin1Char(':')
            + absolute(brokenFolder) + QLatin1Char(':');
        QVERIFY2(currentPath().startsWith(expected), qPrintable(currentPath()));
    }

    void pathIsPrefixedOnlyWhenItDoesNotAlreadyBeginWithTheFolder()
    {
        const QString folder = absolute(fakeCoreFolder("complete"));
        platform::env::set("PATH", (folder + QStringLiteral(":/usr/bin")).toStdString());
        useRuntimeDir(folder);
        { MirrorCoreBridge bridge; }
        QCOMPARE(currentPath(), folder + QStringLiteral(":/usr/bin"));
        platform::env::set("PATH", (QStringLiteral("/usr/bin:") + folder).toStdString());
        { MirrorCoreBridge bridge; }
        QCOMPARE(currentPath(), folder + QStringLiteral(":/usr/bin:") + folder);
    }

    void aUsableCoreGetsTheIdentityRecordsAndEveryCallForwarded()
    {
        const QString folder = fakeCoreFolder("complete");
        FakeCore fake(folder);
        const int linesBefore = static_cast<int>(fake.logLines().size());
        const int shutdownBefore = fake.calls("im_shutdown");
        useRuntimeDir(folder);
        auto bridge = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(bridge->isLoaded(), qPrintable(bridge->loadError()));

        const QStringList identity = fake.logLines().mid(linesBefore);
        QCOMPARE(identity.size(), 4);
        const QString corePath = QDir(absolute(folder)).filePath(QStringLiteral("libTavrin.Core.so"));
        QCOMPARE(identity[0], QStringLiteral("runtime_identity revision=usb-startup-v1 pid=%1 core_path=%2 core_sha256=%3 api_version=18")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(corePath, sha256sumOf(corePath)));
        const QRegularExpression appLine(QStringLiteral(
            R"(^app_identity revision=connection-framework-v1 app_path=(\S+) build=[A-Z][a-z]{2} [ 123]\d \d{4} \d\d:\d\d:\d\d$)"));
        const auto match = appLine.match(identity[1]);
        QVERIFY2(match.hasMatch(), qPrintable(identity[1]));
        QCOMPARE(match.captured(1), QCoreApplication::applicationFilePath());
        const QDir programFolder(QCoreApplication::applicationDirPath());
        QCOMPARE(identity[2], QStringLiteral("runtime_component path=%1 sha256=unavailable")
                                  .arg(programFolder.filePath(QStringLiteral("tools/UsbTouchBridge"))));
        QCOMPARE(identity[3], QStringLiteral("runtime_component path=%1 sha256=unavailable")
                                  .arg(programFolder.filePath(QStringLiteral("Tavrin.UsbConfigurationSwitch"))));

        unsigned count = 0;
        fake.scriptRefresh({0}, {3}, {3});
        QCOMPARE(bridge->refreshDevices(nullptr, &count, true), 0);
        QCOMPARE(count, 3u);
        QCOMPARE(fake.lastWithMetadata(), 1u);
        int available = 0;
        QCOMPARE(bridge->libusb0Available(QStringLiteral("libusb-phone"), &available), 0);
        QCOMPARE(available, 1);
        QCOMPARE(bridge->libusb0Available(QString(), &available), -1);
        quint64 handle = 0;
        MirrorAbi::CaptureOptions options{};
        QCOMPARE(bridge->createSession(QStringLiteral("phone-1"), &options, &handle, false), 0);
        QCOMPARE(handle, 41u);
        QCOMPARE(bridge->createSession(QStringLiteral("airplay://AA"), &options, &handle, true), 0);
        QCOMPARE(handle, 77u);
        QCOMPARE(fake.lastUdid(), QStringLiteral("airplay://AA"));
        QCOMPARE(bridge->stopSession(41), 0);
        QCOMPARE(bridge->stopSession(5), -1);
        QCOMPARE(bridge->setSessionAudio(41, false), -7);
        unsigned size = 0;
        MirrorAbi::VideoFrameInfo frame{};
        QCOMPARE(bridge->copyFrame(41, &frame, nullptr, &size, 0, 0), -3);
        QCOMPARE(size, 4096u);
        QCOMPARE(bridge->lastError(), QStringLiteral("fake core failure"));

        const int logCalls = fake.calls("im_log_message");
        QVERIFY(!bridge->logMessage(QString()));
        QCOMPARE(fake.calls("im_log_message"), logCalls);
        QVERIFY(bridge->logMessage(QString(5000, QLatin1Char('x'))));
        QCOMPARE(fake.logLines().last(), QString(4096, QLatin1Char('x')));

        bridge.reset();
        QCOMPARE(fake.calls("im_shutdown") - shutdownBefore, 1);
    }

    void theWirelessReceiverStartsOnlyWithItsHostProgram()
    {
        const QString folder = fakeCoreFolder("complete");
        FakeCore fake(folder);
        useRuntimeDir(folder);
        MirrorCoreBridge bridge;
        const int startsBefore = fake.calls("im_wireless_receiver_start");
        QCOMPARE(bridge.startWirelessReceiver(), -2);
        QCOMPARE(fake.calls("im_wireless_receiver_start"), startsBefore);

        QVERIFY(QDir(folder).mkpath(QStringLiteral("Wireless")));
        const QString host = QDir(absolute(folder)).filePath(QStringLiteral("Wireless/Tavrin.WirelessHost"));
        QFile hostFile(host);
        QVERIFY(hostFile.open(QIODevice::WriteOnly));
        hostFile.close();
        QCOMPARE(bridge.startWirelessReceiver(), 0);
        QFile::remove(host);
        const QString hostName = QSysInfo::machineHostName().trimmed();
        QCOMPARE(fake.receiverName(), hostName.isEmpty() ? QStringLiteral("Tavrin") : QStringLiteral("Tavrin-") + hostName);
        QCOMPARE(fake.hostPath(), host);
        int running = 0;
        int ready = 1;
        QCOMPARE(bridge.wirelessReceiverStatus(&running, &ready), 0);
        QCOMPARE(running, 1);
        QCOMPARE(ready, 0);
    }

    void withoutTheOptionalExportsOnlyTheirWrappersRefuse()
    {
        const QString folder = fakeCoreFolder("without_optional");
        FakeCore fake(folder);
        useRuntimeDir(folder);
        MirrorCoreBridge bridge;
        QVERIFY2(bridge.isLoaded(), qPrintable(bridge.loadError()));
        QVERIFY(!bridge.logMessage(QStringLiteral("record")));
        QCOMPARE(bridge.setSessionAudio(41, true), -2);
        int running = 5;
        int ready = 6;
        QCOMPARE(bridge.wirelessReceiverStatus(&running, &ready), -2);
        QCOMPARE(running, 5);
        unsigned count = 9;
        QCOMPARE(bridge.refreshWirelessDevices(nullptr, &count), -2);
        QCOMPARE(count, 9u);
        quint64 handle = 3;
        MirrorAbi::CaptureOptions options{};
        QCOMPARE(bridge.createSession(QStringLiteral("airplay://AA"), &options, &handle, true), -2);
        QCOMPARE(handle, 3u);
        QCOMPARE(bridge.createSession(QStringLiteral("phone"), &options, &handle, false), 0);
        QCOMPARE(bridge.startWirelessReceiver(), -2);
        QCOMPARE(bridge.stopSession(41), 0);
    }

private:
    std::optional<std::string> savedPath;
};

QTEST_GUILESS_MAIN(MirrorCoreBridgeTest)
#include "MirrorCoreBridgeTest.moc"
