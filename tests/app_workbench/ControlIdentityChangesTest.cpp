// Input must follow every change of the phone behind a device id at once: the control answers
// readiness and routes touches from tables kept between changes, and a table one change old
// would send a touch to another phone or to one that is gone. Phones 001 and 002 by USB and
// "air" by the network, each session running the stand-in bridge in a folder of its own; each
// row changes one thing and checks readiness at every signal the device model gives on the way
// (a slot on the selection or the active device runs before the list's own signal) and after
// it, and which sessions write a touch given to each id.
#include "BridgedPhones.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace tavrin::test;

namespace {

constexpr int ReadyLimitMs = 20000;
constexpr int ReadLimitMs = 5000;
const QString Air = QStringLiteral("air");
const QString AirUdid = QStringLiteral("00008110-000A1B2C3D4E0009");
const QString OtherUdid = QStringLiteral("00008110-000A1B2C3D4E0007");
const QStringList AllIds{"001", "002", "air"};

struct ThreeControlledPhones : BridgedPhones {
    ThreeControlledPhones() : BridgedPhones(2)
    {
        QDir(root.path()).mkdir(Air);
        writeScript(Air, QStringLiteral("wireless"), {out(readyEvent(1, AirUdid, QStringLiteral("wireless")))});
        model.setDevices(records());
        QObject::connect(control.get(), &UsbControlController::diagnostic, [this](const QString& id, const QString& line) {
            if (line.startsWith(QLatin1String("event=touch_frame")))
                written << id;
        });
    }

    // The three records as at the start; rows change one of them.
    QVariantList records() const
    {
        QVariantList list;
        for (const QString& id : ids) {
            QVariantMap record = controlPhone(QStringLiteral("仅投屏"), udids.value(id));
            record.insert(QStringLiteral("id"), id);
            list << record;
        }
        QVariantMap air = controlPhone(QStringLiteral("仅投屏"), AirUdid, QStringLiteral("AirPlay"));
        air.insert(QStringLiteral("id"), Air);
        list << air;
        return list;
    }

    static QVariantList changed(QVariantList list, const QString& id, const QString& key, const QString& value)
    {
        for (QVariant& entry : list) {
            QVariantMap record = entry.toMap();
            if (record.value(QStringLiteral("id")).toString() == id) {
                record.insert(key, value);
                entry = record;
            }
        }
        return list;
    }

    static QVariantList without(QVariantList list, const QString& id)
    {
        list.removeIf([&](const QVariant& entry) { return entry.toMap().value(QStringLiteral("id")).toString() == id; });
        return list;
    }

    QStringList readiness() const
    {
        QStringList ready;
        for (const QString& id : AllIds)
            if (control->readyFor(id))
                ready << id;
        return ready;
    }

    QStringList written;
};

struct Row {
    const char* name;
    std::function<void(ThreeControlledPhones&)> change;
    QStringList ready;
};

} // namespace

class ControlIdentityChangesTest : public QObject {
    Q_OBJECT

private slots:
    void everyChangeOfThePhoneBehindAnIdReachesInputAtOnce()
    {
        using P = ThreeControlledPhones;
        const QList<Row> rows{
            {"device removed", [](P& p) { p.model.setDevices(P::without(p.records(), "001")); }, {"002", "air"}},
            {"id given to a phone without a session",
             [](P& p) { p.model.setDevices(P::changed(p.records(), "001", "udid", OtherUdid)); },
             {"002", "air"}},
            {"ids swapped between two phones",
             [](P& p) {
                 QVariantList list = P::changed(p.records(), "001", "udid", p.udids.value("002"));
                 p.model.setDevices(P::changed(list, "002", "udid", p.udids.value("001")));
             },
             {"air"}},
            {"same phone, serial written another way",
             [](P& p) { p.model.setDevices(P::changed(p.records(), "001", "udid", "  " + p.udids.value("001").toLower() + " ")); },
             {"001", "002", "air"}},
            {"session stopped", [](P& p) { p.control->stopFor("002"); }, {"001", "air"}},
            {"wireless phone resolved as another phone",
             [](P& p) { p.model.setDevices(P::changed(p.records(), Air, "udid", OtherUdid)); },
             {"001", "002"}},
            {"wireless phone no longer reached over the network",
             [](P& p) { p.model.setDevices(P::changed(p.records(), Air, "source", "USB")); },
             {"001", "002"}},
        };
        for (const Row& row : rows) {
            const QString name = QString::fromLatin1(row.name);
            ThreeControlledPhones phones;
            phones.connect(phones.ids);
            QVERIFY(phones.control->configureWireless(Air, AirUdid, false));
            CONTROL_WAIT(phones.readiness() == AllIds, ReadyLimitMs, "the three bridges to report ready");
            // Readiness asked, and touches given, at each signal of the model on the way.
            phones.model.setSelection(AllIds);
            phones.model.setActiveId("001");
            QStringList seenAtSignals;
            int signalsSeen = 0;
            const auto atSignal = [&] {
                ++signalsSeen;
                const QStringList ready = phones.readiness();
                if (ready != row.ready)
                    seenAtSignals << ready.join(QLatin1Char(','));
                for (const QString& id : AllIds)
                    if (!row.ready.contains(id))
                        phones.control->touch(id, "down", 0.4, 0.4);
            };
            std::vector<QMetaObject::Connection> watches{
                QObject::connect(&phones.model, &DeviceModel::selectedIdsChanged, atSignal),
                QObject::connect(&phones.model, &DeviceModel::activeIdChanged, atSignal),
                QObject::connect(&phones.model, &DeviceModel::devicesChanged, atSignal)};
            phones.written.clear();
            row.change(phones);
            for (const QMetaObject::Connection& watch : watches)
                QObject::disconnect(watch);
            QVERIFY2(seenAtSignals.isEmpty(), qPrintable(name + ": readiness at a signal of the model: " + seenAtSignals.join(" / ")));
            QVERIFY2(phones.written.isEmpty(), qPrintable(name + ": a touch written at a signal of the model"));
            QCOMPARE(phones.readiness(), row.ready);

            // After the change: a touch for each id is written by that id's own session or not at
            // all, and the phones that take it read it.
            for (const QString& id : AllIds) {
                phones.control->touch(id, "down", 0.6, 0.7);
                phones.control->touch(id, "up", 0.6, 0.7);
            }
            QStringList expected;
            for (const QString& id : row.ready)
                expected << id << id;
            QVERIFY2(phones.written == expected, qPrintable(name + ": written by " + phones.written.join(',')));
            for (const QString& id : row.ready)
                CONTROL_WAIT(phones.touches(id).contains("up 0.6 0.7"), ReadLimitMs, name + ": " + id + "'s bridge to read its touch");
            QVERIFY2(signalsSeen > 0 || name == QLatin1String("session stopped"), qPrintable(name + ": the model gave no signal"));
        }
    }

    void aRestartedSessionTakesInputOnItsNewBridgeOnly()
    {
        ThreeControlledPhones phones;
        phones.connect({"001"});
        CONTROL_WAIT(phones.control->readyFor("001"), ReadyLimitMs, "001's bridge to report ready");
        const UsbControlSession* session = phones.control->sessionFor("001");
        const qint64 firstBridge = session->bridgePid();
        const qint64 firstGeneration = session->generation();
        phones.control->stopFor("001");
        QVERIFY(!phones.control->readyFor("001"));
        phones.control->touch("001", "down", 0.5, 0.5);
        QVERIFY(phones.written.isEmpty());
        CONTROL_WAIT(session->bridgePid() == 0, ReadyLimitMs, "001's first bridge to end");
        phones.writeScript("001", QStringLiteral("usb"), {out(readyEvent(2, phones.udids.value("001")))});
        phones.connect({"001"});
        CONTROL_WAIT(phones.control->readyFor("001"), ReadyLimitMs, "001's second bridge to report ready");
        QVERIFY(phones.control->sessionFor("001") == session);
        QVERIFY(session->bridgePid() != firstBridge);
        QVERIFY(session->generation() != firstGeneration);
        phones.control->touch("001", "down", 0.25, 0.5);
        phones.control->touch("001", "up", 0.25, 0.5);
        QCOMPARE(phones.written, (QStringList{"001", "001"}));
        CONTROL_WAIT(phones.touches("001").contains("up 0.25 0.5"), ReadLimitMs, "the second bridge to read the touch");
        QVERIFY(!phones.touches("001").contains("down 0.5 0.5"));
    }
};

QTEST_GUILESS_MAIN(ControlIdentityChangesTest)
#include "ControlIdentityChangesTest.moc"
