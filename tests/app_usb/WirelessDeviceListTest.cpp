// The wireless half of the projection controller against the fake core library: the receiver's
// start results, the poll's sender list with its limits and skipped entries, the reconcile of
// sessions with the device model, the exited receiver, and the matching of a sender to one of
// the host's network peers.
#include "ConfigFolder.h"
#include "FakeCoreLibrary.h"
#include "ProjectionBench.h"

#include "devices/DeviceIdentityStore.h"
#include "platform/environment.h"
#include "shell/LocalConfigStore.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

using namespace tavrin::test;

namespace {

// The receiver's own status line, as opposed to the status of single phones: after a start, after
// a poll that found it ready, after it exited, and when its host program is not there.
const QString Starting = QStringLiteral("正在启动 Tavrin 接收器…");
const QString ReadyText = QStringLiteral("在 iPhone 控制中心选择「屏幕镜像」→「Tavrin」。");
const QString Exited = QStringLiteral("AirPlay 接收器已退出，请检查网络后重试。");
const QString Missing = QStringLiteral("缺少 AirPlay 接收组件。");

using Senders = QList<QPair<QString, QString>>;

Senders sendersNamed(const QStringList& deviceIds)
{
    Senders senders;
    for (const QString& deviceId : deviceIds)
        senders.append({QStringLiteral("airplay://") + deviceId, deviceId + QStringLiteral(" iPhone")});
    return senders;
}

// A binding whose host peers the test sets, since no wireless host runs here.
class ScriptedPeersBridge : public MirrorCoreBridge {
public:
    // Replaces just the peer query; all else still goes through the real binding into the fake
    // core.
    QSet<QString> wirelessControlPeers() const override { return peers; }
    QSet<QString> peers;
};

// The display ids of the AirPlay records in model order. Records from other sources are passed
// over.
QStringList wirelessIds(const DeviceModel& model)
{
    QStringList ids;
    for (const QVariant& record : model.devices())
        if (record.toMap().value(QStringLiteral("source")).toString() == QStringLiteral("AirPlay"))
            ids << record.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

// One question to wirelessControlPeer(): the senders and peers around it, the answer and the log
// line to expect. The rows fill the fields by position, so their order matters.
struct PeerCase {
    QStringList senders;               // device ids of the listed senders, in the core's order
    bool streaming = true;             // the queried sender's session has delivered a frame
    QSet<QString> peers;               // the host's peers
    bool withResolver = true;
    std::map<QString, QString> verified; // display id -> the resolver's address
    QString query;                     // display id asked about
    // Empty when no peer can be named.
    QString expected;
    QString logLine;                   // the one line logged, or empty for none
};

} // namespace

// Lets QTest carry the struct as a column; it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PeerCase)

class WirelessDeviceListTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once and builds the runtime folder that all tests of this class share.
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
        // A runtime folder of this test's own: the fake core beside a host program, which the
        // binding asks for before it starts the receiver.
        const std::filesystem::path fakeCore = fakeCoreFolder(QStringLiteral("complete")).toStdString();
        std::filesystem::create_directories(runtime.path() / "Wireless");
        std::filesystem::copy_file(fakeCore / "libTavrin.Core.so", runtime.path() / "libTavrin.Core.so");
        // An empty file will do, because the binding merely has to find the program. The
        // receiver's start itself is answered by the fake core.
        std::ofstream(runtime.path() / "Wireless" / "Tavrin.WirelessHost") << "";
        // Set before the bridge is built, which looks for its library at that moment. The fake is
        // opened from the same folder, so that the calls it counts are those the bridge makes.
        platform::env::set("TAVRIN_RUNTIME_DIR", runtime.path().string());
        fake = std::make_unique<FakeCore>(QString::fromStdString(runtime.path().string()));
        bridge = std::make_unique<ScriptedPeersBridge>();
        QVERIFY2(bridge->isLoaded(), qPrintable(bridge->loadError()));
    }

    // Runs before each test and each data row: sets the shared fake and bridge back to a working
    // receiver without senders or peers, then builds new objects.
    void init()
    {
        fake->scriptSession(FakeSessionScript{});
        fake->scriptWireless(0, 0, 1, 0);
        fake->setWirelessSenders({});
        fake->setLastError(QString());
        fake->resetCalls();
        bridge->peers.clear();
        // The order follows the pointers: the identity store works on the config store. The bench
        // is new for each row, so no poll or session of an earlier one is left over.
        config = std::make_unique<LocalConfigStore>();
        identities = std::make_unique<DeviceIdentityStore>(config.get());
        bench = std::make_unique<ProjectionBench>(bridge.get());
        // The bench brings phones of its own. Without them the model holds nothing but what the
        // polls put there, and the first sender gets the display id 001.
        bench->model.setDevices({});
        bench->model.setWirelessDevices({});
    }

    // Takes the objects down in the opposite order to init(), as the controller may hold the
    // identity store and that one holds the config store. The folder goes last, when no store is
    // left that could write to it, so the next row numbers its phones from 001 again.
    void cleanup()
    {
        bench.reset();
        identities.reset();
        config.reset();
        removeConfigFolder();
    }

    // The rows say how often the core is asked to start, which text is shown and whether the poll
    // runs afterwards.
    void startResults_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<int>("coreResult");
        QTest::addColumn<int>("startCalls");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("polling");
        // Without the store, senders could not get their display ids, so the start is put off
        // silently: no call, no text.
        QTest::newRow("no identity store yet") << false << true << 0 << 0 << QString() << false;
        QTest::newRow("started") << true << true << 0 << 1 << Starting << true;
        // The missing program is noticed before the core is asked, hence no call.
        QTest::newRow("host program missing") << true << false << 0 << 0 << Missing << false;
        QTest::newRow("core refuses") << true << true << -4 << 1
                                      << QStringLiteral("无法启动 AirPlay 接收：hub pipe is busy") << false;
    }

    void startResults()
    {
        QFETCH(bool, withStore);
        QFETCH(bool, withHost);
        QFETCH(int, coreResult);
        QFETCH(int, startCalls);
        QFETCH(QString, status);
        QFETCH(bool, polling);
        fake->scriptWireless(coreResult);
        // Set in all rows, but just the row in which the core refuses may show it.
        fake->setLastError(QStringLiteral("hub pipe is busy"));
        const QString host = QString::fromStdString((runtime.path() / "Wireless" / "Tavrin.WirelessHost").string());
        // Renaming hides the program from the binding. It is renamed back at the end, since the
        // folder serves the other tests too.
        if (!withHost)
            QVERIFY(QFile::rename(host, host + QStringLiteral(".away")));
        if (withStore)
            bench->controller->setIdentityStore(identities.get());
        QSignalSpy changes(bench->controller.get(), &UsbProjectionController::wirelessStatusChanged);

        bench->controller->startWirelessReceiver();
        QCOMPARE(fake->calls("im_wireless_receiver_start"), startCalls);
        QCOMPARE(bench->controller->wirelessStatus(), status);
        // The status begins empty, so one change is announced if a text is expected, and none in
        // the row without a store.
        QCOMPARE(changes.size(), status.isEmpty() ? 0 : 1);
        QCOMPARE(bench->controller->wirelessPolling(), polling);

        // Again: a running poll makes it do nothing; a failed start asks the core once more and,
        // with the same answer, announces nothing new.
        bench->controller->startWirelessReceiver();
        // Worked through the rows: started, the poll runs and the count stays 1. Refused, a second
        // try makes 2. Program missing, 0 times 2 is still 0. No store, 0.
        QCOMPARE(fake->calls("im_wireless_receiver_start"), startCalls * (polling || !withStore ? 1 : 2));
        QCOMPARE(changes.size(), status.isEmpty() ? 0 : 1);
        if (!withHost)
            QVERIFY(QFile::rename(host + QStringLiteral(".away"), host));
    }

    // One poll turns each reported sender into a device record with a stored display id and starts
    // a session for it. A second poll with the same list must do nothing.
    void sendersBecomeSevenKeyRecordsWithStoredIdsAndSessions()
    {
        start();
        fake->scriptWireless(0, 0, 1, 1);
        fake->setWirelessSenders(sendersNamed({QStringLiteral("AA:01"), QStringLiteral("BB:02")}));
        // The poll is called by hand instead of waiting for its timer, so its effects can be
        // checked on the next line.
        bench->controller->pollWirelessDevices();

        QCOMPARE(bench->controller->wirelessStatus(), ReadyText);
        QCOMPARE(wirelessIds(bench->model), (QStringList{QStringLiteral("001"), QStringLiteral("002")}));
        const QVariantMap record = bench->model.deviceById(QStringLiteral("001"));
        QStringList keys = record.keys();
        // Sorted to make the comparison independent of the order; it then fails for a missing key
        // as well as for an extra one.
        keys.sort();
        QCOMPARE(keys, (QStringList{"id", "name", "osVersion", "productType", "source", "state", "udid"}));
        QCOMPARE(record.value("udid").toString(), QStringLiteral("airplay://AA:01"));
        QCOMPARE(record.value("name").toString(), QStringLiteral("AA:01 iPhone"));
        QCOMPARE(record.value("productType").toString(), QStringLiteral("iPhone15,2"));
        QCOMPARE(record.value("osVersion").toString(), QStringLiteral("17.4"));
        QCOMPARE(record.value("source").toString(), QStringLiteral("AirPlay"));
        // The session's start has already laid its projection state over "已连接".
        QCOMPARE(bench->state(QStringLiteral("001")), QStringLiteral("投屏准备中"));
        // Nobody called start(): being listed is enough for a session.
        QVERIFY(bench->controller->active("001") && bench->controller->active("002"));
        // Writes the config out, since the next two lines read the file and not the store.
        QVERIFY(config->flush());
        QCOMPARE(jq(QStringLiteral(".devices.displayIds[\"AIRPLAY://AA:01\"]")), QStringLiteral("\"001\""));
        QCOMPARE(jq(QStringLiteral(".devices.displayIds[\"AIRPLAY://BB:02\"]")), QStringLiteral("\"002\""));

        // An unchanged list: no model change, no new session.
        QVERIFY2(runEventLoopWhile([&] { return !bench->controller->streaming("001") || !bench->controller->streaming("002"); }, 5000),
                 "both senders' first frames within 5 s");
        // Checked only after both are streaming, because the create calls happen on the workers
        // and might not have been made right after the poll.
        QCOMPARE(fake->calls("im_wireless_session_create"), 2);
        // Attached after the first frames, whose state changes also reach the model and would
        // otherwise be counted.
        QSignalSpy modelChanges(&bench->model, &DeviceModel::devicesChanged);
        const int creates = fake->calls("im_wireless_session_create");
        bench->controller->pollWirelessDevices();
        QCOMPARE(modelChanges.size(), 0);
        QCOMPARE(fake->calls("im_wireless_session_create"), creates);
    }

    // A list that cannot be read is not an empty list. Taking it for one would end the sessions of
    // all the senders.
    void unreadableListsChangeNothing_data()
    {
        QTest::addColumn<int>("senders");
        QTest::addColumn<bool>("joinAfterSizeQuery");
        QTest::addColumn<int>("refreshCalls");
        // Two calls: the size query and then the fetch, which fails because the list has grown in
        // between.
        QTest::newRow("a sender joins between the size query and the fetch") << 1 << true << 2;
        // So many senders are refused on the size query alone, so the list itself is not fetched.
        QTest::newRow("257 senders") << 257 << false << 1;
    }

    void unreadableListsChangeNothing()
    {
        QFETCH(int, senders);
        QFETCH(bool, joinAfterSizeQuery);
        QFETCH(int, refreshCalls);
        start();
        // A first readable poll gives the model one sender, whose record and session the
        // unreadable list must leave in place.
        fake->setWirelessSenders(sendersNamed({QStringLiteral("AA:01")}));
        bench->controller->pollWirelessDevices();
        QCOMPARE(wirelessIds(bench->model), QStringList{QStringLiteral("001")});

        QStringList more;
        for (int i = 0; i < senders; ++i)
            more << QStringLiteral("CC:%1").arg(i);
        if (joinAfterSizeQuery)
            fake->joinAfterSizeQuery(QStringLiteral("airplay://BB:02"), QStringLiteral("Late iPad"));
        else
            fake->setWirelessSenders(sendersNamed(more));
        // Reset after that first poll, so that the count covers the next one alone.
        fake->resetCalls();
        QSignalSpy modelChanges(&bench->model, &DeviceModel::devicesChanged);
        bench->controller->pollWirelessDevices();
        QCOMPARE(fake->calls("im_refresh_wireless_devices"), refreshCalls);
        QCOMPARE(modelChanges.size(), 0);
        QCOMPARE(wirelessIds(bench->model), QStringList{QStringLiteral("001")});
        // 002 would be the id of the next new sender. It is not active, so none of the new entries
        // was taken in.
        QVERIFY(!bench->controller->active("002"));
        // AA:01 is not in the list of 257, and still its session must go on.
        QCOMPARE(bench->wirelessEnded.size(), 0);

        // The joining sender upset just one poll. The next one reads the whole list and takes it
        // in.
        if (joinAfterSizeQuery) {
            bench->controller->pollWirelessDevices();
            QCOMPARE(wirelessIds(bench->model), (QStringList{QStringLiteral("001"), QStringLiteral("002")}));
            QVERIFY(bench->controller->active("002"));
        }
    }

    // The prefix has to match in lower case. The entry in mixed case, the wired udid and the empty
    // one are passed over.
    void entriesWithoutTheExactPrefixAreSkipped()
    {
        start();
        fake->setWirelessSenders({{QStringLiteral("AirPlay://AA:01"), QStringLiteral("Upper")},
                                  {QStringLiteral("00008110-001A2C3E0E81801E"), QStringLiteral("Wired")},
                                  {QStringLiteral("airplay://BB:02"), QStringLiteral("Kept")},
                                  {QString(), QStringLiteral("Empty")}});
        bench->controller->pollWirelessDevices();
        // The one valid entry stands third and still gets 001, so skipped entries do not use up
        // display ids.
        QCOMPARE(wirelessIds(bench->model), QStringList{QStringLiteral("001")});
        QCOMPARE(bench->model.deviceById(QStringLiteral("001")).value("name").toString(), QStringLiteral("Kept"));
        QVERIFY(bench->controller->active("001"));
        QVERIFY(!bench->controller->active("002"));
    }

    // A phone may vanish and return faster than its session can wind down. Its new session then
    // has to wait for the end of the old one.
    void aSenderThatReturnsWhileItsSessionEndsStartsAgainAfterTheEnd()
    {
        start();
        fake->setWirelessSenders(sendersNamed({QStringLiteral("AA:01")}));
        bench->controller->pollWirelessDevices();
        QVERIFY2(runEventLoopWhile([&] { return !bench->controller->streaming("001"); }, 5000),
                 "the sender's first frame within 5 s");

        // The poll finds the sender gone, stops its session and announces the end at once.
        fake->setWirelessSenders({});
        bench->controller->pollWirelessDevices();
        QCOMPARE(bench->wirelessEnded.size(), 1);
        // The model keeps a stopping phone until its session has ended.
        QCOMPARE(bench->state("001"), QStringLiteral("停止中"));
        // Back before the worker's end has reached the GUI thread.
        fake->setWirelessSenders(sendersNamed({QStringLiteral("AA:01")}));
        bench->controller->pollWirelessDevices();
        // The poll cannot start a second session while the first one is ending, so it marks the
        // sender for a restart instead. The count of create calls is still 1.
        QVERIFY(bench->controller->restartPending("001"));
        QCOMPARE(fake->calls("im_wireless_session_create"), 1);
        QVERIFY2(runEventLoopWhile([&] { return bench->wirelessStarted.size() < 2; }, 5000),
                 "the second session's first frame within 5 s");
        QCOMPARE(fake->calls("im_wireless_session_create"), 2);
        // The mark is used up by the restart; if it stayed, the next end would start the phone yet
        // again.
        QVERIFY(!bench->controller->restartPending("001"));
        QCOMPARE(bench->wirelessEnded.size(), 1);

        // Gone for good: the pending restart is forgotten with it.
        fake->setWirelessSenders({});
        // Gone, back, gone, with no event loop between the polls: the first stops the second
        // session, the next marks a restart, and the last takes the mark away.
        bench->controller->pollWirelessDevices();
        fake->setWirelessSenders(sendersNamed({QStringLiteral("AA:01")}));
        bench->controller->pollWirelessDevices();
        fake->setWirelessSenders({});
        bench->controller->pollWirelessDevices();
        QVERIFY(!bench->controller->restartPending("001"));
        QVERIFY2(runEventLoopWhile([&] { return bench->controller->active("001"); }, 5000),
                 "the session's end within 5 s");
        // Gives a mistaken restart, which would come after the end, time to show up in the count
        // below.
        runEventLoop(50);
        QCOMPARE(fake->calls("im_wireless_session_create"), 2);
    }

    void anExitedReceiverDelistsEveryoneUntilANewStart_data()
    {
        QTest::addColumn<int>("statusResult");
        QTest::addColumn<int>("running");
        QTest::newRow("not running") << 0 << 0;
        // A status that cannot be read counts as an exited receiver, even though the running flag
        // says 1.
        QTest::newRow("status unreadable") << -2 << 1;
    }

    // When the receiver is gone, its senders are too: their sessions are stopped, their records
    // leave the model, and the poll rests until someone starts the receiver again.
    void anExitedReceiverDelistsEveryoneUntilANewStart()
    {
        QFETCH(int, statusResult);
        QFETCH(int, running);
        start();
        fake->setWirelessSenders(sendersNamed({QStringLiteral("AA:01"), QStringLiteral("BB:02")}));
        bench->controller->pollWirelessDevices();
        QCOMPARE(wirelessIds(bench->model).size(), 2);

        fake->scriptWireless(0, statusResult, running, 1);
        bench->controller->pollWirelessDevices();
        // Both ends are announced within the poll, while the records stay until the sessions have
        // really ended.
        QCOMPARE(bench->wirelessEnded.size(), 2);
        QCOMPARE(bench->state("001"), QStringLiteral("停止中"));
        QCOMPARE(bench->state("002"), QStringLiteral("停止中"));
        QVERIFY2(runEventLoopWhile([&] { return !wirelessIds(bench->model).isEmpty(); }, 750),
                 "every AirPlay record gone within one tick");
        QVERIFY(!bench->controller->wirelessPolling());
        QCOMPARE(bench->controller->wirelessStatus(), Exited);
        // Both calls belong to the first poll, a size query and a fetch. Once the receiver has
        // exited, its sender list is no longer read.
        QCOMPARE(fake->calls("im_refresh_wireless_devices"), 2);

        fake->scriptWireless(0, 0, 1, 0);
        bench->controller->startWirelessReceiver();
        // The first of the two was made by the helper start().
        QCOMPARE(fake->calls("im_wireless_receiver_start"), 2);
        QVERIFY(bench->controller->wirelessPolling());
        QCOMPARE(bench->controller->wirelessStatus(), Starting);
        // No poll is called by hand here, so the senders can come back only if the restart has set
        // the timer going. The fake still lists both.
        QVERIFY2(runEventLoopWhile([&] { return wirelessIds(bench->model).size() < 2; }, 3000),
                 "the senders listed again by the timer's tick within 3 s");
    }

    // The rows give senders, streaming, peers, whether a resolver is set, its verified addresses,
    // the id asked about, the address expected and the log line. An address is named only if
    // elimination leaves exactly one.
    void controlPeers_data()
    {
        QTest::addColumn<PeerCase>("c");
        const QString a = QStringLiteral("192.168.3.10");
        const QString b = QStringLiteral("192.168.3.11");
        const QString c = QStringLiteral("fe80::1%2");
        const QStringList one{QStringLiteral("AA:01")};
        const QStringList two{QStringLiteral("AA:01"), QStringLiteral("BB:02")};
        const QStringList three{QStringLiteral("AA:01"), QStringLiteral("BB:02"), QStringLiteral("CC:03")};
        QTest::newRow("not listed") << PeerCase{one, true, {a}, true, {}, "009", {}, {}};
        QTest::newRow("not streaming") << PeerCase{one, false, {a}, true, {}, "001", {}, {}};
        // The number of peers must equal the number of senders. Here 2 senders face 1 peer, so
        // there is no answer, although 002 has a verified address.
        QTest::newRow("count mismatch")
            << PeerCase{two, true, {a}, true, {{"002", a}}, "001", {},
                        "wireless_peer_match id=001 result=peer_count_mismatch senders=2 peers=1"};
        QTest::newRow("no peers") << PeerCase{one, true, {}, true, {}, "001", {},
                                              "wireless_peer_match id=001 result=peer_count_mismatch senders=1 peers=0"};
        QTest::newRow("two peers for one sender")
            << PeerCase{one, true, {a, b}, true, {}, "001", {},
                        "wireless_peer_match id=001 result=peer_count_mismatch senders=1 peers=2"};
        // With one sender and one peer there is nothing to tell apart, so the answer needs no
        // resolver.
        QTest::newRow("one and one, resolver not asked") << PeerCase{one, true, {a}, false, {}, "001", a, {}};
        // Two senders cannot be told apart without one. The answer is empty and nothing is logged.
        QTest::newRow("no resolver") << PeerCase{two, true, {a, b}, false, {}, "001", {}, {}};
        // Elimination is meant for a sender without an address of its own; for one that the
        // resolver already knows the answer is empty, again with no log line.
        QTest::newRow("own peer already verified") << PeerCase{two, true, {a, b}, true, {{"001", a}}, "001", {}, {}};
        QTest::newRow("other sender unverified")
            << PeerCase{two, true, {a, b}, true, {}, "001", {},
                        "wireless_peer_match id=001 result=other_peer_unverified other=002"};
        // 002 is verified at an address the host does not have among its peers, so it rules out
        // neither a nor b.
        QTest::newRow("other's address not a peer")
            << PeerCase{two, true, {a, b}, true, {{"002", c}}, "001", {},
                        "wireless_peer_match id=001 result=other_peer_unverified other=002"};
        // 002 holds a, which leaves b for 001.
        QTest::newRow("unique remaining peer")
            << PeerCase{two, true, {a, b}, true, {{"002", a}}, "001", b,
                        "wireless_peer_match id=001 result=unique_remaining_peer"};
        // An empty address for 001 counts as not verified. 002 takes c and 003 takes a, so b
        // remains.
        QTest::newRow("two others verified") << PeerCase{three, true, {a, b, c}, true, {{"001", {}}, {"002", c}, {"003", a}},
                                                         "001", b, "wireless_peer_match id=001 result=unique_remaining_peer"};
        // 002 takes a first. When 003 claims the same address it is no longer free, so 003 is the
        // one named in the log and no peer is chosen.
        QTest::newRow("two others on one address")
            << PeerCase{three, true, {a, b, c}, true, {{"002", a}, {"003", a}}, "001", {},
                        "wireless_peer_match id=001 result=other_peer_unverified other=003"};
    }

    void controlPeers()
    {
        QFETCH(PeerCase, c);
        // Without frames the session never counts as streaming. The script has to be set before
        // the poll below starts the session.
        if (!c.streaming) {
            FakeSessionScript noFrames;
            noFrames.frames = false;
            fake->scriptSession(noFrames);
        }
        start();
        fake->setWirelessSenders(sendersNamed(c.senders));
        bench->controller->pollWirelessDevices();
        if (c.streaming)
        {
            // An unlisted query waits for the listed sender instead: its session's start-up lines
            // must be in before the lines of the match are counted.
            const QString streamingId = c.query == "009" ? QStringLiteral("001") : c.query;
            QVERIFY2(runEventLoopWhile([&] { return !bench->controller->streaming(streamingId); }, 5000),
                     "the sender's first frame within 5 s");
        }
        else
            runEventLoop(100);
        int asked = 0;
        // Left out in the rows without a resolver, so that the controller has no lookup at all. An
        // id missing from the map gives an empty string, which means not verified.
        if (c.withResolver)
            bench->controller->setVerifiedPeerLookup([&](const QString& id) {
                ++asked;
                const auto found = c.verified.find(id);
                return found == c.verified.end() ? QString() : found->second;
            });
        // Set just before the question, together with the mark in the log, so that the lines read
        // afterwards belong to the match.
        bridge->peers = c.peers;
        const int logged = fake->logLines().size();

        QCOMPARE(bench->controller->wirelessControlPeer(c.query), c.expected);
        const QStringList lines = fake->logLines().mid(logged);
        // Compares the whole list, so an additional line fails the row just as a missing one does.
        QCOMPARE(lines, c.logLine.isEmpty() ? QStringList() : QStringList{c.logLine});
        // With a single sender the resolver must not even be called.
        if (c.senders.size() == 1)
            QCOMPARE(asked, 0);
    }

private:
    // The store comes first, because without it startWirelessReceiver() does nothing. A failing
    // check here leaves just this helper, but it is still recorded as a failure of the running
    // test.
    void start()
    {
        bench->controller->setIdentityStore(identities.get());
        bench->controller->startWirelessReceiver();
        QVERIFY(bench->controller->wirelessPolling());
    }

    // Members are destroyed from the last to the first, so the folder outlives the fake and the
    // bridge that were loaded from it.
    TempDir runtime;
    std::unique_ptr<FakeCore> fake;
    std::unique_ptr<ScriptedPeersBridge> bridge;
    // These three are made anew for each row. Their order puts the bench after the stores and the
    // bridge that its controller points to.
    std::unique_ptr<LocalConfigStore> config;
    std::unique_ptr<DeviceIdentityStore> identities;
    std::unique_ptr<ProjectionBench> bench;
};

// The timer, the workers' hand-overs and the waits need an event loop but no display.
QTEST_GUILESS_MAIN(WirelessDeviceListTest)
#include "WirelessDeviceListTest.moc"
