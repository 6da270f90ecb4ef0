// The wireless half of the projection controller over the real core library, which starts the
// built wireless host with the stand-in receiver library beside it, in a network namespace of its
// own: the receiver's start and ready texts, scripted senders that become devices with stored
// display ids and stream into the frame provider, phone control started from the first frame
// as the workbench wires it (against the stand-in bridge), the matching of a sender to one of
// the host's TCP peers, a sender that leaves and returns while its session still ends, and the
// host's exit with a new start after it.
#include "ConfigFolder.h"
#include "ControllerBench.h"
#include "ProjectionBench.h"

#include "devices/DeviceIdentityStore.h"
#include "platform/environment.h"
#include "support/GreyRampPictures.h"
#include "support/LoopbackTcpClient.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace tavrin::test;

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int Pictures = 30;
constexpr int AirPlayPort = 7001;

const QString Alice = QStringLiteral("001");
const QString Bob = QStringLiteral("002");
const QString AliceUdid = QStringLiteral("airplay://AA:AA:AA:AA:AA:01");
const QString BobPhoneUdid = QStringLiteral("00008110-000B1B2C3D4E5F61");
const QString Starting = QStringLiteral("正在启动 Tavrin 接收器…");
const QString ReadyText = QStringLiteral("在 iPhone 控制中心选择「屏幕镜像」→「Tavrin」。");
const QString Exited = QStringLiteral("AirPlay 接收器已退出，请检查网络后重试。");

QString coreText(const char16_t* text)
{
    return QString::fromUtf16(text);
}

} // namespace

class WirelessReceiverRealCoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!hasPrivateLoopbackNetwork())
            QSKIP("needs a private network namespace (root): the host listens on fixed ports");
        std::filesystem::create_directories(scratch / "run");
        writeGreyRampPictures(scratch / "pictures.yuv", Width, Height, Pictures);
        writeScenario("first", "sender AA:AA:AA:AA:AA:01 Alice iPhone\n"
                               "listen 7001\n"
                               "await {gate}/go-alice 100000\n"
                               "connected\n"
                               "log 3 IPHONE_MIRROR_DEVICE_INFO\\tAA:AA:AA:AA:AA:01\\tiPhone15,2\\t17.4\n"
                               "stream {pictures} 320 240 60 {gate}/alice-leave\n"
                               "disconnected\n"
                               "await {gate}/alice-back 100000\n"
                               "connected\n"
                               "stream {pictures} 320 240 60 {gate}/end\n"
                               "sender BB:BB:BB:BB:BB:02 Bob iPad\n"
                               "await {gate}/go-bob 100000\n"
                               "connected\n"
                               "log 3 IPHONE_MIRROR_DEVICE_INFO\\tBB:BB:BB:BB:BB:02\\tiPad13,4\\t17.2\n"
                               "stream {pictures} 320 240 60 {gate}/end\n"
                               "sender CC:CC:CC:CC:CC:03 Crasher\n"
                               "await {gate}/crash 100000\n"
                               "exit 9\n");
        platform::env::set("XDG_RUNTIME_DIR", (scratch / "run").string());
        platform::env::set("TAVRIN_LOG_FILE", logFile().toStdString());
        // The stand-in registers its services through libdnssd.so: on a bus nobody serves.
        platform::env::set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (scratch / "no-bus").string());
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_CORE_RUNTIME_DIR);
        core = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(core->isLoaded(), qPrintable(core->loadError()));

        // Display ids and verified bindings from earlier runs would change the ids given here.
        QFile::remove(LocalConfigStore().filePath());
        // The objects as the workbench's start-up makes and wires them.
        control = std::make_unique<ControllerBench>(true);
        identities = std::make_unique<DeviceIdentityStore>(control->store.get());
        projection = std::make_unique<RestartingProjectionController>(core.get(), &control->model, &provider);
        projection->setIdentityStore(identities.get());
        projection->setVerifiedPeerLookup(
            [this](const QString& id) { return control->controller->verifiedWirelessPeer(id); });
        connect(projection.get(), &UsbProjectionController::wirelessProjectionStarted, this, [this](const QString& id) {
            started << id;
            control->controller->connectWirelessProjection(id, projection->wirelessControlPeer(id));
        });
        connect(projection.get(), &UsbProjectionController::wirelessProjectionEnded, this, [this](const QString& id) {
            ended << id;
            control->controller->stopFor(id);
        });
        connect(projection.get(), &UsbProjectionController::wirelessStatusChanged, this,
                [this] { statuses << projection->wirelessStatus(); });
    }

    void cleanupTestCase()
    {
        gate("end");
        projection.reset();
        identities.reset();
        control.reset();
        // The core ends the host it started.
        core.reset();
    }

    void theReceiverStartsAndBecomesReady()
    {
        QTimer::singleShot(0, projection.get(), &UsbProjectionController::startWirelessReceiver);
        runEventLoop(0);
        QCOMPARE(statuses, QStringList{Starting});
        QVERIFY(projection->wirelessPolling());
        QVERIFY2(runEventLoopWhile([&] { return projection->wirelessStatus() != ReadyText; }, 15000),
                 qPrintable("the ready text within 15 s; statuses: " + statuses.join(" | ")));
        QCOMPARE(statuses, (QStringList{Starting, ReadyText}));
        QVERIFY(control->model.devices().isEmpty());
    }

    void aSenderBecomesADeviceStreamsAndGetsControlOverItsPeer()
    {
        control->script("resolve-airplay-peer", {out({{"udid", PhoneUdid}}), exitWith(0)});
        control->script("wireless", {out(readyEvent(1, PhoneUdid, "wireless"))});
        alicePhone = connectPeer("127.0.0.2");
        QVERIFY(alicePhone);

        QElapsedTimer sinceConnect;
        gate("go-alice");
        sinceConnect.start();
        QVERIFY2(runEventLoopWhile([&] { return !started.contains(Alice); }, 10000),
                 "the sender's first frame in the provider within 10 s");
        const qint64 firstFrameMs = sinceConnect.elapsed();
        qInfo("first frame of a connecting sender in the provider after %lld ms (goal 1500 ms)", firstFrameMs);

        const QVariantMap record = control->model.deviceById(Alice);
        QStringList keys = record.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"id", "name", "osVersion", "productType", "source", "state", "udid"}));
        QCOMPARE(record.value("udid").toString(), AliceUdid);
        QCOMPARE(record.value("name").toString(), QStringLiteral("Alice iPhone"));
        QCOMPARE(record.value("productType").toString(), QStringLiteral("iPhone15,2"));
        QCOMPARE(record.value("osVersion").toString(), QStringLiteral("17.4"));
        QCOMPARE(record.value("source").toString(), QStringLiteral("AirPlay"));
        QCOMPARE(record.value("state").toString(), QStringLiteral("仅投屏"));
        QVERIFY(control->store->flush());
        QCOMPARE(control->store->filePath(), configFilePath());
        QCOMPARE(jq(QStringLiteral(".devices.displayIds[\"AIRPLAY://AA:AA:AA:AA:AA:01\"]")), QStringLiteral("\"001\""));

        QSize size;
        const QImage picture = provider.requestImage(Alice, &size, QSize(-1, -1));
        QCOMPARE(size, QSize(Width, Height));
        const QColor left = picture.pixelColor(10, 10);
        const QColor right = picture.pixelColor(120, 10);
        QVERIFY2(right.green() > left.green() + 60, qPrintable(left.name() + " " + right.name()));
        const int versions = projection->frameVersions().value(Alice).toInt();
        runEventLoop(1000);
        qInfo("frame versions in one second of a 60 fps sender: %d",
              projection->frameVersions().value(Alice).toInt() - versions);

        // The first frame started phone control over the network at the one peer the host holds.
        CONTROL_WAIT(wirelessLaunch(PhoneUdid).size() > 0, 10000, "the wireless bridge's start");
        QCOMPARE(wirelessLaunch(PhoneUdid),
                 (QStringList{"--wireless", "--udid", PhoneUdid, "--rate-hz", "120", "--airplay-peer", "127.0.0.2"}));
        CONTROL_WAIT(control->controller->readyFor(Alice), 10000, "wireless control of the first sender");
        QCOMPARE(control->controller->verifiedWirelessPeer(Alice), QStringLiteral("127.0.0.2"));
    }

    void aSecondSenderIsMatchedToTheUniqueRemainingPeer()
    {
        control->script("resolve-airplay-peer", {out({{"udid", BobPhoneUdid}}), exitWith(0)});
        control->script("wireless", {out(readyEvent(1, BobPhoneUdid, "wireless"))});
        bobPhone = connectPeer("127.0.0.3");
        QVERIFY(bobPhone);
        QVERIFY2(waitFor([&] { return core->wirelessControlPeers().size() == 2; }, 5000),
                 "the host's two peers within 5 s");

        gate("go-bob");
        QVERIFY2(runEventLoopWhile([&] { return !started.contains(Bob); }, 10000),
                 "the second sender's first frame within 10 s");
        QCOMPARE(control->model.deviceById(Bob).value("name").toString(), QStringLiteral("Bob iPad"));
        QCOMPARE(core->wirelessControlPeers(), (QSet<QString>{"127.0.0.2", "127.0.0.3"}));
        // The first frame asked for the peer: the other sender's address is verified, so the one
        // left over is this sender's.
        QVERIFY2(waitFor([&] { return logHas("wireless_peer_match id=002 result=unique_remaining_peer"); }, 5000),
                 "the match's line in the core's log within 5 s");
        CONTROL_WAIT(wirelessLaunch(BobPhoneUdid).size() > 0, 10000, "the second sender's wireless bridge");
        QCOMPARE(wirelessLaunch(BobPhoneUdid).mid(5), (QStringList{"--airplay-peer", "127.0.0.3"}));
        CONTROL_WAIT(control->controller->readyFor(Bob), 10000, "wireless control of the second sender");
        // Now that its own address is verified, phone control uses that and no guess is made.
        QCOMPARE(projection->wirelessControlPeer(Bob), QString());
    }

    void aSenderThatReturnsWhileItsSessionEndsGetsANewSession()
    {
        const int endedBefore = ended.count(Alice);
        gate("alice-leave");
        QVERIFY2(waitFor([&] { return !coreLists(AliceUdid); }, 5000), "the core to drop the sender within 5 s");
        // Ticks run here by hand, with no turn of the event loop between them: the old session's
        // end cannot reach the controller before the sender is listed again.
        projection->pollWirelessDevices();
        QCOMPARE(ended.count(Alice), endedBefore + 1);
        QCOMPARE(projection->statuses().value(Alice).toString(), QStringLiteral("正在停止无线投屏…"));
        gate("alice-back");
        QVERIFY2(waitFor([&] { return coreLists(AliceUdid); }, 5000), "the core to list the sender again within 5 s");
        projection->pollWirelessDevices();
        QVERIFY(projection->restartPending(Alice));

        QVERIFY2(runEventLoopWhile([&] { return started.count(Alice) < 2; }, 10000),
                 "the returning sender's new session streaming within 10 s");
        QVERIFY(!projection->restartPending(Alice));
        QCOMPARE(ended.count(Alice), endedBefore + 1);
        QVERIFY(projection->streaming(Alice));
        QCOMPARE(projection->statuses().value(Alice).toString(), QStringLiteral("正在投屏"));
    }

    void theHostExitsAndANewStartPollsAgain()
    {
        gate("crash");
        QVERIFY2(runEventLoopWhile([&] { return projection->wirelessStatus() != Exited; }, 10000),
                 "the exited text within 10 s");
        QVERIFY(!projection->wirelessPolling());
        QVERIFY(ended.contains(Bob));
        QVERIFY2(runEventLoopWhile([&] { return !control->model.devices().isEmpty(); }, 750),
                 "every AirPlay record gone within one tick");
        runEventLoop(1000);
        QVERIFY(control->model.devices().isEmpty());
        QVERIFY(!projection->active(Alice) && !projection->active(Bob));

        writeScenario("second", "sender DD:DD:DD:DD:DD:04 Dora iPhone\n"
                                "connected\n"
                                "stream {pictures} 320 240 60 {gate}/end\n");
        statuses.clear();
        projection->startWirelessReceiver();
        QCOMPARE(statuses, QStringList{Starting});
        QVERIFY(projection->wirelessPolling());
        QVERIFY2(runEventLoopWhile([&] { return !started.contains(QStringLiteral("003")); }, 15000),
                 "the new host's sender streaming within 15 s");
        QCOMPARE(projection->wirelessStatus(), ReadyText);
        QCOMPARE(control->model.deviceById(QStringLiteral("003")).value("udid").toString(),
                 QStringLiteral("airplay://DD:DD:DD:DD:DD:04"));
    }

private:
    QString logFile() const { return QString::fromStdString((scratch / "core.log").string()); }

    void writeScenario(const std::string& name, std::string text)
    {
        const std::string gates = (scratch / name).string();
        std::filesystem::create_directories(gates);
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{gate}", gates},
                                         std::pair<std::string, std::string>{"{pictures}", (scratch / "pictures.yuv").string()}})
            for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        const std::filesystem::path file = scratch / (name + ".scenario");
        std::ofstream(file) << text;
        // Read by the stand-in when the host starts it.
        platform::env::set("TAVRIN_AIRPLAY_STANDIN_SCENARIO", file.string());
        gateFolder = gates;
    }

    void gate(const std::string& name) { std::ofstream(std::filesystem::path(gateFolder) / name) << "go\n"; }

    // A connection to the host's AirPlay port, once the stand-in listens there.
    std::unique_ptr<LoopbackTcpClient> connectPeer(const char* source)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            auto client = std::make_unique<LoopbackTcpClient>(source, AirPlayPort);
            if (client->connected())
                return client;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        qWarning("no connection from %s to the AirPlay port within 10 s", source);
        return nullptr;
    }

    // Waits without turning the event loop.
    static bool waitFor(const std::function<bool()>& condition, int limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < limitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    }

    bool coreLists(const QString& udid) const
    {
        MirrorAbi::DeviceInfo entries[8]{};
        unsigned count = 8;
        if (core->refreshWirelessDevices(entries, &count) != 0)
            return false;
        for (unsigned i = 0; i < count; ++i)
            if (coreText(entries[i].udid) == udid)
                return true;
        return false;
    }

    bool logHas(const QString& text) const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
    }

    // The arguments of the last wireless bridge started for that phone.
    QStringList wirelessLaunch(const QString& udid) const
    {
        QStringList found;
        QFile file(control->folder.filePath(QStringLiteral("record.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QStringList args = argsOf(QJsonDocument::fromJson(line).object());
            if (args.size() >= 3 && args.at(0) == QStringLiteral("--wireless") && args.at(2) == udid)
                found = args;
        }
        return found;
    }

    TempDir scratch;
    std::string gateFolder;
    std::unique_ptr<MirrorCoreBridge> core;
    UsbFrameProvider provider;
    std::unique_ptr<ControllerBench> control;
    std::unique_ptr<DeviceIdentityStore> identities;
    std::unique_ptr<RestartingProjectionController> projection;
    std::unique_ptr<LoopbackTcpClient> alicePhone;
    std::unique_ptr<LoopbackTcpClient> bobPhone;
    QStringList statuses;
    QStringList started;
    QStringList ended;
};

int main(int argc, char** argv)
{
    // Before any thread exists: a thread keeps the namespace it was started in.
    tavrin::test::enterPrivateLoopbackNetwork();
    QCoreApplication app(argc, argv);
    WirelessReceiverRealCoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WirelessReceiverRealCoreTest.moc"
