/*
 * Checks that DeviceListModel turns one list of device records into the next with small row
 * changes, so that a view can keep its rows. A test syncs a starting list, attaches ModelSignals,
 * syncs the next list, and compares both the recorded signals and the resulting rows. Rows are
 * matched by a key made of source and UDID, which decides whether a difference is a data change, a
 * move, or a removal with an insertion. QAbstractItemModelTester watches the same syncs for
 * breaches of Qt's model rules.
 */
#include "DeviceFixtures.h"

#include "devices/DeviceListModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tavrin::test;

namespace {

// Every signal a view could react to, recorded in order.
class ModelSignals : public QObject {
public:
    // Recording starts at construction, so build it after the sync that sets up the starting rows.
    // The connections use this object as context and end with it, which lets a test create a fresh
    // recorder in every round.
    explicit ModelSignals(QAbstractItemModel* model)
    {
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { log << QStringLiteral("remove %1-%2").arg(first).arg(last); });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { log << QStringLiteral("insert %1-%2").arg(first).arg(last); });
        // Qt gives the destination as the row before which the block is put, counted before the
        // move.
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                    log << QStringLiteral("move %1-%2 to %3").arg(first).arg(last).arg(destination);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                    QStringList roleTexts;
                    for (int role : roles)
                        roleTexts << QString::number(role);
                    log << QStringLiteral("data %1-%2 roles %3")
                               .arg(topLeft.row())
                               .arg(bottomRight.row())
                               .arg(roleTexts.join(QLatin1Char(',')));
                });
        // Resets and layout changes are logged too, so a sync that rebuilt the whole list would
        // fail the comparison even if the rows came out right.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { log << QStringLiteral("reset"); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { log << QStringLiteral("layout"); });
    }
    QStringList log;
};

QVariantList rowsOf(const DeviceListModel& model)
{
    QVariantList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.data(model.index(row, 0), DeviceListModel::EntryRole));
    return rows;
}

QVariantList fivePhones()
{
    return listOf({usbPhone("001", "udid-a"), usbPhone("002", "udid-b"), usbPhone("003", "udid-c"),
                   usbPhone("004", "udid-d"), airPlaySender("005", "AA:BB", "Living room")});
}

} // namespace

class DeviceListModelTest : public QObject {
    Q_OBJECT

private slots:
    void oneRoleCalledEntry()
    {
        DeviceListModel model;
        // 257 is Qt::UserRole + 1, the first role after the start of the user range.
        QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{257, "entry"}}));
        model.sync(fivePhones());
        QCOMPARE(model.rowCount(), 5);
        // The model is a flat list, so a valid parent index has no children.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QCOMPARE(model.data(model.index(1, 0), 257).toMap(), fivePhones().at(1).toMap());
        // An unknown role, a row past the end and an invalid index each give an invalid QVariant.
        QVERIFY(!model.data(model.index(1, 0), Qt::DisplayRole).isValid());
        QVERIFY(!model.data(model.index(5, 0), 257).isValid());
        QVERIFY(!model.data(QModelIndex(), 257).isValid());
    }

    void keys_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("key");
        // The UDID is trimmed, freed of dashes and put in upper case, while the source keeps its
        // case.
        QTest::newRow("USB phone") << usbPhone("001", " 0000-8030ab ") << "USB:00008030AB";
        QTest::newRow("AirPlay sender") << airPlaySender("002", "aa:bb", "x") << "AirPlay:AIRPLAY://AA:BB";
        // The id stands in only when the record has no UDID.
        QTest::newRow("no udid uses the id") << QVariantMap{{"source", "USB"}, {"id", "007"}} << "USB:007";
        QTest::newRow("neither") << QVariantMap{{"source", "USB"}} << "USB:";
    }

    void keys()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, key);
        QCOMPARE(DeviceListModel::key(record), key);
    }

    void syncAnnouncements_data()
    {
        QTest::addColumn<QVariantList>("before");
        QTest::addColumn<QVariantList>("after");
        QTest::addColumn<QStringList>("announced");
        const QVariantList five = fivePhones();
        auto changedState = five;
        changedState[2] = with(five.at(2).toMap(), "state", "仅投屏");
        QVariantList row3First{five.at(3), five.at(0), five.at(1), five.at(2), five.at(4)};
        // Both records have id 001, but the key goes from USB:001 to USB:X. The model therefore
        // sees two different phones and replaces the row instead of reporting changed data.
        auto lostUdid = listOf({QVariantMap{{"id", "001"}, {"source", "USB"}}});
        auto gainedUdid = listOf({QVariantMap{{"id", "001"}, {"source", "USB"}, {"udid", "X"}}});
        QTest::newRow("unchanged") << five << five << QStringList();
        QTest::newRow("state change keeps the row") << five << changedState << QStringList{"data 2-2 roles 257"};
        QTest::newRow("row 3 first is one move") << five << row3First << QStringList{"move 3-3 to 0"};
        QTest::newRow("gained udid changes key") << lostUdid << gainedUdid << QStringList{"remove 0-0", "insert 0-0"};
        // Removing from the back leaves the row numbers of the rows still to be removed unchanged.
        QTest::newRow("emptied, last row first")
            << five << QVariantList()
            << QStringList{"remove 4-4", "remove 3-3", "remove 2-2", "remove 1-1", "remove 0-0"};
        QTest::newRow("from empty") << QVariantList() << listOf({usbPhone("001", "a"), usbPhone("002", "b")})
                                    << QStringList{"insert 0-0", "insert 1-1"};
        QTest::newRow("removal then insertion")
            << five << QVariantList{five.at(0), usbPhone("006", "udid-f"), five.at(2), five.at(3), five.at(4)}
            << QStringList{"remove 1-1", "insert 1-1"};
        // The UDID is the same, but the source is part of the key, so both records get their own
        // row.
        QTest::newRow("same phone by USB and AirPlay")
            << QVariantList() << listOf({usbPhone("001", "AA"), with(airPlaySender("001", "AA", "x"), "udid", "AA")})
            << QStringList{"insert 0-0", "insert 1-1"};
    }

    void syncAnnouncements()
    {
        QFETCH(QVariantList, before);
        QFETCH(QVariantList, after);
        QFETCH(QStringList, announced);
        DeviceListModel model;
        // The tester is attached before the first sync, so filling the model is checked as well as
        // changing it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.sync(before);
        ModelSignals seen(&model);
        model.sync(after);
        QCOMPARE(seen.log, announced);
        QCOMPARE(rowsOf(model), after);
    }

    void randomListsUnderTheModelTester()
    {
        QVariantList pool;
        for (int i = 1; i <= 12; ++i)
            pool.append(usbPhone(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("udid-%1").arg(i)));
        pool.append(airPlaySender("013", "CC:DD", "Kitchen"));
        DeviceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The fixed seed makes every run use the same lists, so a failure can be repeated.
        QRandomGenerator random(20261221);
        const QStringList states{"待投屏", "等待信任", "仅投屏", "控制准备中"};
        // The model lives through all rounds, so each sync starts from the previous random list
        // and mixes removals, insertions, moves and state changes.
        for (int round = 0; round < 400; ++round) {
            QVariantList list;
            for (const QVariant& phone : pool) {
                if (random.bounded(3) != 0)
                    list.append(with(phone.toMap(), "state", states.at(random.bounded(states.size()))));
            }
            // Shuffles from the back. The upper bound i + 1 is exclusive, so an entry can also
            // stay in place, and an empty list skips the loop because i starts at -1.
            for (qsizetype i = list.size() - 1; i > 0; --i)
                list.swapItemsAt(i, random.bounded(static_cast<int>(i + 1)));
            model.sync(list);
            QCOMPARE(rowsOf(model), list);
            // Syncing the same list a second time must be silent.
            ModelSignals seen(&model);
            model.sync(list);
            QVERIFY(seen.log.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(DeviceListModelTest)
#include "DeviceListModelTest.moc"
