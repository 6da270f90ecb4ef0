/*
 * Checks DeviceModel, which merges wired and wireless device records into one sorted list and
 * keeps the active id, selection, filters, rotations and projection states consistent with it.
 * Most tests feed lists through setDevices or setWirelessDevices, change one aspect, and compare
 * both the result and the signals. Aliases and groups come from DeviceProfileStore and
 * DeviceGroupStore, which read LocalConfigStore, so the config folder is removed before each test.
 * The getters follow a change at once, but the row model behind visibleModel catches up only when
 * the event loop runs.
 */
#include "ConfigFolder.h"
#include "DeviceFixtures.h"

#include "devices/DeviceGroupStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "shell/LocalConfigStore.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace tavrin::test;

namespace {

// A missing key and an empty value both give an empty string. Tests that must know whether a
// device exists ask for contains("id") instead.
QString field(const QVariantMap& record, const char* key)
{
    return record.value(QString::fromLatin1(key)).toString();
}

QVariantList rowsOf(QAbstractItemModel* model)
{
    QVariantList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->data(model->index(row, 0), DeviceListModel::EntryRole));
    return rows;
}

// Counts the four main change signals from the moment of construction, so it is built after the
// setup whose signals should not count. A total of 0 means that a call was silent on all four.
struct Spies {
    explicit Spies(DeviceModel& model)
        : devices(&model, &DeviceModel::devicesChanged)
        , visible(&model, &DeviceModel::visibleDevicesChanged)
        , selected(&model, &DeviceModel::selectedIdsChanged)
        , active(&model, &DeviceModel::activeIdChanged)
    {
    }
    int total() const { return int(devices.count() + visible.count() + selected.count() + active.count()); }
    QSignalSpy devices;
    QSignalSpy visible;
    QSignalSpy selected;
    QSignalSpy active;
};

} // namespace

class DeviceModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void sameListTwiceChangesNothing()
    {
        DeviceModel model;
        const QVariantList list = listOf({usbPhone("001", "A"), usbPhone("002", "B")});
        model.setDevices(list);
        Spies spies(model);
        model.setDevices(list);
        QCOMPARE(spies.total(), 0);
    }

    // The active id is announced before the lists, and a listener to devicesChanged can already
    // rely on it. The records arrive as 002, 001, so the result also shows that the active device
    // is the first one after sorting.
    void firstListEmitsInOrder()
    {
        DeviceModel model;
        QStringList order;
        connect(&model, &DeviceModel::activeIdChanged, this, [&] { order << "active"; });
        connect(&model, &DeviceModel::devicesChanged, this, [&] { order << "devices"; });
        connect(&model, &DeviceModel::visibleDevicesChanged, this, [&] { order << "visible"; });
        model.setDevices(listOf({usbPhone("002", "B"), usbPhone("001", "A")}));
        QCOMPARE(order, (QStringList{"active", "devices", "visible"}));
        QCOMPARE(model.activeId(), QStringLiteral("001"));
        QCOMPARE(idsOf(model.devices()), (QStringList{"001", "002"}));
    }

    // Three records describe one phone, and each holds something the others lack. The joined
    // record has to take the best value field by field and not simply the first or the last
    // record.
    void recordsOfOnePhoneAreJoined()
    {
        DeviceModel model;
        // This record has the id that is kept, but only a generic driver name and an error state,
        // and both give way to the values of the next record.
        QVariantMap windowsOnly{{"id", "003"},
                                {"udid", " aabb-cc "},
                                {"name", "Apple Mobile Device USB Composite Device"},
                                {"source", "USB"},
                                {"state", "通信异常"},
                                {"lockdownAccessible", false}};
        // The two fields are blanked so that their final values can only come from another record.
        QVariantMap core = with(with(usbPhone("009", "AABBCC", "Ann's iPhone"), "physicalInstanceId", QString()),
                                "osVersion", QString());
        // With an empty UDID, the link to the phone is the last part of the instance id: aabbcc
        // matches AABBCC when case is ignored.
        QVariantMap byInstance{{"id", "010"},
                               {"udid", QString()},
                               {"physicalInstanceId", "USB\\VID_05AC&PID_12A8\\aabbcc"},
                               {"osVersion", "17.5"},
                               {"source", "USB"}};
        model.setDevices(listOf({windowsOnly, core, byInstance}));
        QCOMPARE(model.devices().size(), 1);
        const QVariantMap joined = model.devices().first().toMap();
        QCOMPARE(field(joined, "id"), QStringLiteral("003"));
        QCOMPARE(field(joined, "name"), QStringLiteral("Ann's iPhone"));
        QCOMPARE(field(joined, "state"), QStringLiteral("待投屏"));
        QCOMPARE(field(joined, "osVersion"), QStringLiteral("17.5"));
        QCOMPARE(field(joined, "physicalInstanceId"), QStringLiteral("USB\\VID_05AC&PID_12A8\\aabbcc"));
    }

    void sortOrderOfIds()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("010", "A"), usbPhone("9", "B"), usbPhone("abc", "C"), usbPhone("", "D")}));
        // Ids that are numbers come first and are compared by value, so 9 stands before 010, where
        // a text comparison would put 010 first. The empty id and abc follow as texts.
        QCOMPARE(idsOf(model.devices()), (QStringList{"9", "010", "", "abc"}));
    }

    // A phone can vanish from the USB list for a moment while it is being mirrored. The rows name
    // the states that keep its record alive during that time, and the one state that does not.
    void mirroredPhoneIsRetainedWhileItReenumerates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("retained");
        QTest::newRow("仅投屏") << "仅投屏" << true;
        QTest::newRow("投屏准备中") << "投屏准备中" << true;
        QTest::newRow("停止中") << "停止中" << true;
        QTest::newRow("控制准备中") << "控制准备中" << true;
        QTest::newRow("连接中断") << "连接中断" << false;
    }

    void mirroredPhoneIsRetainedWhileItReenumerates()
    {
        QFETCH(QString, state);
        QFETCH(bool, retained);
        DeviceModel model;
        model.setDevices(listOf({usbPhone("001", "A"), usbPhone("002", "B")}));
        model.setProjectionState(QStringLiteral("001"), state);
        QCOMPARE(field(model.deviceById("001"), "state"), state);
        model.setDevices(listOf({usbPhone("002", "B")}));
        // A lookup that finds nothing gives a record without an id, so contains shows whether the
        // phone is still there.
        QCOMPARE(model.deviceById("001").contains("id"), retained);
        if (!retained)
            return;
        QCOMPARE(field(model.deviceById("001"), "state"), state);
        // Clearing the state drops the retained record at once, without waiting for another device
        // list.
        model.clearProjectionState(QStringLiteral("001"));
        QVERIFY(!model.deviceById("001").contains("id"));
    }

    void retainedPhoneReturningUnderAnotherUdidKeepsItsIdAndState()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("004", "aa-bb", "Ann's iPhone")}));
        model.setProjectionState(QStringLiteral("004"), QStringLiteral("仅投屏"));
        // The phone comes back with a new id, a generic name, no instance id and its UDID without
        // the dash. The normalized UDID, AABB in both cases, is what ties it to the retained
        // record.
        QVariantMap returning = with(usbPhone("011", "AABB", "iPhone"), "physicalInstanceId", QString());
        model.setDevices(listOf({returning}));
        QCOMPARE(model.devices().size(), 1);
        const QVariantMap record = model.devices().first().toMap();
        QCOMPARE(field(record, "id"), QStringLiteral("004"));
        QCOMPARE(field(record, "state"), QStringLiteral("仅投屏"));
        // The UDID is taken from the new record, while id, state, name and instance id stay as
        // they were.
        QCOMPARE(field(record, "udid"), QStringLiteral("AABB"));
        QCOMPARE(field(record, "name"), QStringLiteral("Ann's iPhone"));
        QCOMPARE(field(record, "physicalInstanceId"), QStringLiteral("USB\\VID_05AC&PID_12A8\\aabb"));
        // The projection state now sits under the new UDID: clearing it drops the retention.
        model.clearProjectionState(QStringLiteral("004"));
        QCOMPARE(field(model.devices().first().toMap(), "state"), QStringLiteral("待投屏"));
        // The first spelling is fed in again to show that no projection state was left behind
        // under it.
        model.setDevices(listOf({usbPhone("004", "aa-bb", "Ann's iPhone")}));
        QCOMPARE(field(model.devices().first().toMap(), "state"), QStringLiteral("待投屏"));
    }

    void interruptedStateShowsUntilCleared()
    {
        DeviceModel model;
        const QVariantList list = listOf({usbPhone("001", "A")});
        model.setDevices(list);
        model.setProjectionState("001", "连接中断");
        // The list still carries the phone's own state, but the projection state is laid over it
        // on each update until it is cleared. Unlike the retaining states, this one only affects a
        // phone that is in the list.
        model.setDevices(list);
        QCOMPARE(field(model.deviceById("001"), "state"), QStringLiteral("连接中断"));
        model.clearProjectionState("001");
        QCOMPARE(field(model.deviceById("001"), "state"), QStringLiteral("待投屏"));
    }

    void projectionStateNeedsAKnownDeviceWithUdid()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("001", "A"), QVariantMap{{"id", "002"}, {"source", "USB"}}}));
        Spies spies(model);
        // Device 003 is unknown and 002 has no UDID to file a state under, so both calls are
        // ignored without a signal.
        model.setProjectionState("003", "仅投屏");
        model.setProjectionState("002", "仅投屏");
        model.clearProjectionState("003");
        QCOMPARE(spies.total(), 0);
        QVERIFY(field(model.deviceById("002"), "state").isEmpty());
    }

    void activeAndSelectionAreRepaired()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("001", "A"), usbPhone("002", "B"), usbPhone("003", "C"), usbPhone("004", "D")}));
        model.setSelection({"004", "002", "003"});
        model.setActiveId("003");
        Spies spies(model);
        // Phone 003 was both selected and active. The selection loses only that id and keeps its
        // order, 004 then 002, while the active id falls back to the first device, 001, although
        // it is not selected. Each change is signalled once.
        model.setDevices(listOf({usbPhone("001", "A"), usbPhone("002", "B"), usbPhone("004", "D")}));
        QCOMPARE(model.selectedIds(), (QStringList{"004", "002"}));
        QCOMPARE(model.activeId(), QStringLiteral("001"));
        QCOMPARE(spies.selected.count(), 1);
        QCOMPARE(spies.active.count(), 1);
        model.setDevices({});
        QVERIFY(model.activeId().isEmpty());
        QVERIFY(model.selectedIds().isEmpty());
        QCOMPARE(spies.active.count(), 2);
        // With no active device left, the first one to arrive becomes active, whichever list it
        // comes from.
        model.setWirelessDevices(listOf({airPlaySender("007", "X", "Den")}));
        QCOMPARE(model.activeId(), QStringLiteral("007"));
    }

    void emptiedListSignalsActiveEvenWhenItStaysEmpty()
    {
        DeviceModel model;
        // The record has no id, so the active id is empty even though the list is not.
        model.setDevices(listOf({QVariantMap{{"udid", "A"}, {"source", "USB"}}}));
        QVERIFY(model.activeId().isEmpty());
        QSignalSpy active(&model, &DeviceModel::activeIdChanged);
        model.setDevices({});
        // The signal comes although the value is empty before and after, so a listener must not
        // take it as proof of a different id.
        QCOMPARE(active.count(), 1);
    }

    void wirelessListJoinsTheWiredOne()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("002", "B")}));
        const QVariantList wireless = listOf({airPlaySender("001", "AA", "Den")});
        model.setWirelessDevices(wireless);
        QCOMPARE(idsOf(model.devices()), (QStringList{"001", "002"}));
        Spies spies(model);
        model.setWirelessDevices(wireless);
        QCOMPARE(spies.total(), 0);
        // Wired and wireless records are held apart, so an empty wired list leaves the AirPlay
        // sender in place.
        model.setDevices({});
        QCOMPARE(idsOf(model.devices()), QStringList{"001"});
    }

    void castingRequestsNeedAnExistingDevice()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("001", "A")}));
        QSignalSpy casting(&model, &DeviceModel::castingRequested);
        // Starting and retrying end in the same signal with the id as its first argument. The
        // unknown 002 is dropped, which leaves two requests from three calls.
        model.startCasting("001");
        model.retryCasting("001");
        model.startCasting("002");
        QCOMPARE(casting.count(), 2);
        QCOMPARE(casting.at(1).at(0).toString(), QStringLiteral("001"));
    }

    void aliasesAndGroupsAreLaidOver()
    {
        // The two sections write the same UDID differently, AABB and aa-bb, and both must match
        // the phone's AA-BB. The empty alias of CCDD must not blank the phone's own name.
        writeConfigFile(R"({"version":1,"deviceProfiles":{"AABB":{"alias":"收银台"},"CCDD":{"alias":""}},)"
                        R"("deviceGroups":{"names":["前台"],"assignments":{"aa-bb":"前台"}}})");
        // The config store and the model are declared first, so they outlive the two stores that
        // are given pointers to them.
        LocalConfigStore config;
        DeviceModel model;
        DeviceProfileStore profiles(&config, &model);
        DeviceGroupStore groups(&config, &model);
        model.setProfileStore(&profiles);
        model.setGroupStore(&groups);
        model.setDevices(listOf({usbPhone("001", "AA-BB", "Ann's iPhone"), usbPhone("002", "CC-DD", "Bob's iPhone")}));
        QCOMPARE(field(model.deviceById("001"), "name"), QStringLiteral("收银台"));
        QCOMPARE(field(model.deviceById("001"), "group"), QStringLiteral("前台"));
        QCOMPARE(field(model.deviceById("002"), "name"), QStringLiteral("Bob's iPhone"));
        // A phone without an assignment still gets a group text, 未分组.
        QCOMPARE(field(model.deviceById("002"), "group"), QStringLiteral("未分组"));
    }

    void refreshGroupsResetsAFilterOfADeletedGroup()
    {
        LocalConfigStore config;
        DeviceModel model;
        DeviceGroupStore groups(&config, &model);
        model.setGroupStore(&groups);
        // Without this connection the model would not hear of the new, assigned and removed groups
        // below.
        connect(&groups, &DeviceGroupStore::changed, &model, &DeviceModel::refreshGroups);
        model.setDevices(listOf({usbPhone("001", "A"), usbPhone("002", "B")}));
        // The group calls return a text that is empty on success.
        QVERIFY(groups.create("前台").isEmpty());
        QVERIFY(groups.assign({"001"}, "前台").isEmpty());
        QCOMPARE(field(model.deviceById("001"), "group"), QStringLiteral("前台"));
        model.setGroupFilter("前台");
        QCOMPARE(idsOf(model.visibleDevices()), QStringList{"001"});
        QStringList order;
        // The filter is read at the moment of the signal, which shows that it was already reset
        // when the first one came.
        connect(&model, &DeviceModel::visibleDevicesChanged, this, [&] { order << "visible:" + model.groupFilter(); });
        connect(&model, &DeviceModel::devicesChanged, this, [&] { order << "devices"; });
        QVERIFY(groups.remove("前台").isEmpty());
        // Removing the group first resets the filter, which announces the visible list, and then
        // refreshes the records, which announces both lists. A listener therefore sees
        // visibleDevicesChanged twice.
        QCOMPARE(order, (QStringList{"visible:全部设备", "devices", "visible:全部设备"}));
        QCOMPARE(field(model.deviceById("001"), "group"), QStringLiteral("未分组"));
        // The group does not exist, so the phone stays ungrouped.
        model.setGroupForDevice("002", "不存在");
        QCOMPARE(field(model.deviceById("002"), "group"), QStringLiteral("未分组"));
    }

    void visibleDevicesFollowTheFilters()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("001", "A", "iPhone 15 Pro"), usbPhone("010", "B", "Desk"),
                                 with(usbPhone("002", "C", "Spare"), "group", "前台")}));
        model.setWirelessDevices(listOf({airPlaySender("003", "X", "Living room")}));
        QSignalSpy visible(&model, &DeviceModel::visibleDevicesChanged);
        model.setFilterMode("USB");
        QCOMPARE(idsOf(model.visibleDevices()), (QStringList{"001", "002", "010"}));
        // Setting the same mode again must not signal, so the count stays at 1.
        model.setFilterMode("USB");
        QCOMPARE(visible.count(), 1);
        model.setFilterMode("AirPlay");
        QCOMPARE(idsOf(model.visibleDevices()), QStringList{"003"});
        model.setFilterMode("全部");
        // A search text of blanks counts as no search, and the four devices are all visible.
        model.setSearchText("   ");
        QCOMPARE(model.visibleDevices().size(), 4);
        // The text is trimmed and compared without regard to case, so it finds iPhone 15 Pro.
        model.setSearchText(" iphone ");
        QCOMPARE(idsOf(model.visibleDevices()), QStringList{"001"});
        // The search also looks at ids: 01 is part of 001 and 010, but not of 002 or 003.
        model.setSearchText("01");
        QCOMPARE(idsOf(model.visibleDevices()), (QStringList{"001", "010"}));
        model.setSearchText(QString());
        model.setGroupFilter("前台");
        QCOMPARE(idsOf(model.visibleDevices()), QStringList{"002"});
        // An unknown group is accepted as a filter and simply matches nothing.
        model.setGroupFilter("没有这个组");
        QVERIFY(model.visibleDevices().isEmpty());
        // The group counts come from the whole list, so the filter that currently hides everything
        // does not lower them.
        QCOMPARE(model.countForGroup("全部设备"), 4);
        QCOMPARE(model.countForGroup("前台"), 1);
        QCOMPARE(idsOf(model.devicesForGroup("未分组")), (QStringList{"001", "003", "010"}));
    }

    void listModelSyncIsDeferredToOneEventLoopPass()
    {
        DeviceModel model;
        QAbstractItemModel* rows = model.visibleModel();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        model.setFilterMode("USB");
        model.setSearchText("Desk");
        model.setDevices(listOf({usbPhone("001", "A", "Desk 1"), usbPhone("002", "B", "Desk 2"), usbPhone("003", "C", "Other")}));
        // Three changes have been made, but the rows are still empty because the sync waits for
        // the event loop. Code that needs current data straight after a change has to use
        // visibleDevices instead.
        QCOMPARE(rows->rowCount(), 0);
        // QTRY_COMPARE runs the event loop until the value fits or time runs out, which gives the
        // waiting sync its turn.
        QTRY_COMPARE(rows->rowCount(), 2);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(rowsOf(rows), model.visibleDevices());
    }

    void toggleSelection()
    {
        DeviceModel model;
        model.setDevices(listOf({usbPhone("001", "A"), usbPhone("002", "B"), usbPhone("003", "C")}));
        // With false, the call replaces the selection by this phone, or empties it if the phone
        // was the only one selected. With true, it adds or removes just this phone.
        model.toggleSelection("002", false);
        QCOMPARE(model.selectedIds(), QStringList{"002"});
        QCOMPARE(model.activeId(), QStringLiteral("002"));
        model.toggleSelection("002", false);
        QVERIFY(model.selectedIds().isEmpty());
        // Deselecting a phone does not take away its active role.
        QCOMPARE(model.activeId(), QStringLiteral("002"));
        model.toggleSelection("001", true);
        model.toggleSelection("003", true);
        model.toggleSelection("002", true);
        QCOMPARE(model.selectedIds(), (QStringList{"001", "003", "002"}));
        // Toggling makes the phone active even when it removes it from the selection.
        model.toggleSelection("003", true);
        QCOMPARE(model.selectedIds(), (QStringList{"001", "002"}));
        QCOMPARE(model.activeId(), QStringLiteral("003"));
        Spies spies(model);
        // Unknown and empty ids leave both selection and active id untouched, without a signal.
        model.toggleSelection("009", true);
        model.setActiveId("009");
        model.setActiveId(QString());
        QCOMPARE(spies.total(), 0);
        model.toggleSelection("003", false);
        QCOMPARE(model.selectedIds(), QStringList{"003"});
    }

    void setSelectionKeepsExistingIdsOnce()
    {
        DeviceModel model;
        // The device list is still empty, so the id is unknown and is dropped instead of being
        // kept for later.
        model.setSelection({"001"});
        QVERIFY(model.selectedIds().isEmpty());
        model.setDevices(listOf({usbPhone("001", "A"), usbPhone("002", "B"), usbPhone("003", "C")}));
        QSignalSpy selected(&model, &DeviceModel::selectedIdsChanged);
        // The unknown 009 and the repeated 003 and 001 are left out, and the order of first
        // mention stays.
        model.setSelection({"003", "009", "001", "003", "001"});
        QCOMPARE(model.selectedIds(), (QStringList{"003", "001"}));
        // This equals the current selection after cleaning, so it gives no second signal.
        model.setSelection({"003", "001"});
        QCOMPARE(selected.count(), 1);
        model.clearSelection();
        // Clearing an empty selection is silent, so the total is 2: one for setting and one for
        // the first clearing.
        model.clearSelection();
        QCOMPARE(selected.count(), 2);
        model.setSearchText("00");
        model.selectVisible();
        QCOMPARE(model.selectedIds(), (QStringList{"001", "002", "003"}));
    }

    void toggleGroupSelection()
    {
        DeviceModel model;
        model.setDevices(listOf({with(usbPhone("001", "A"), "group", "G"), usbPhone("002", "B"),
                                 with(usbPhone("003", "C"), "group", "G"), with(usbPhone("004", "D"), "group", "G")}));
        // Group G holds 001, 003 and 004, and only 003 of them is selected.
        model.setSelection({"002", "003"});
        // A partly selected group is completed: the missing 001 and 004 go to the end, after what
        // was already selected.
        model.toggleGroupSelection("G");
        QCOMPARE(model.selectedIds(), (QStringList{"002", "003", "001", "004"}));
        // Now the whole group is selected, so the same call takes out its three phones and leaves
        // 002, which belongs to another group.
        model.toggleGroupSelection("G");
        QCOMPARE(model.selectedIds(), QStringList{"002"});
        QCOMPARE(model.selectedCountForGroup("全部设备"), 1);
        QSignalSpy selected(&model, &DeviceModel::selectedIdsChanged);
        model.toggleGroupSelection("empty group");
        QCOMPARE(selected.count(), 0);
    }

    void rotations()
    {
        DeviceModel model;
        QSignalSpy preview(&model, &DeviceModel::previewRotationsChanged);
        // Without devices there is nothing to rotate, yet the signal is still sent.
        model.rotatePreview();
        QCOMPARE(preview.count(), 1);
        QVERIFY(model.previewRotations().isEmpty());
        model.setDevices(listOf({usbPhone("001", "A"), usbPhone("002", "B")}));
        QList<int> seen;
        // Each call adds 90 degrees, and the fourth wraps from 270 back to 0.
        for (int i = 0; i < 4; ++i) {
            model.rotatePreviewFor("002");
            seen << model.previewRotations().value("002").toInt();
        }
        QCOMPARE(seen, (QList<int>{90, 180, 270, 0}));
        model.rotatePreviewFor("009");
        // One signal from the call without devices and four from the loop make 5, so the unknown
        // 009 added none.
        QCOMPARE(preview.count(), 5);
        model.rotatePreview();
        QCOMPARE(model.previewRotations().value("001").toInt(), 90);
        model.setSelection({"001", "002"});
        // This takes both selected phones to 90, and the next call turns 002 alone to 180.
        model.rotateIndependent();
        model.rotateIndependentFor("002");
        QCOMPARE(model.independentRotations(), (QVariantMap{{"001", 90}, {"002", 180}}));
        // The rotations stay stored when the phones leave the list.
        model.setDevices({});
        QCOMPARE(model.independentRotations().size(), 2);
    }

    void counts()
    {
        DeviceModel model;
        // Record 004 has neither state nor source, which the counting must cope with. No phone is
        // in the state 待投屏, and the ready count is 0.
        model.setDevices(listOf({usbPhone("001", "A", "a", "仅投屏"), usbPhone("002", "B", "b", "连接中断"),
                                 usbPhone("003", "C", "c", "连接中"), QVariantMap{{"id", "004"}, {"udid", "D"}},
                                 usbPhone("005", "E", "e", "仅投屏")}));
        QCOMPARE(model.connectedCount(), 3);
        QCOMPARE(model.castingCount(), 2);
        QCOMPARE(model.readyCount(), 0);
    }

    // Drives lists, filters, projection states and selection at random against one model, and
    // checks after each round that the rows and ids still agree. The fixed seed keeps the sequence
    // repeatable.
    void randomDeviceListsUnderTheModelTester()
    {
        DeviceModel model;
        QAbstractItemModel* rows = model.visibleModel();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QRandomGenerator random(7101);
        const QStringList states{"待投屏", "等待信任", "通信异常"};
        const QStringList sources{"全部", "USB", "AirPlay"};
        for (int round = 0; round < 300; ++round) {
            QVariantList wired;
            for (int i = 1; i <= 10; ++i) {
                // Leaves out about a quarter of the phones, so they come and go between rounds,
                // and those with a projection state are put through retention.
                if (random.bounded(4) == 0)
                    continue;
                // Some phones come with their UDID written differently, as the producers do.
                const QString udid = random.bounded(2) ? QStringLiteral("udid-%1").arg(i) : QStringLiteral("UDID%1").arg(i);
                wired.append(usbPhone(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), udid,
                                      QStringLiteral("Phone %1").arg(i), states.at(random.bounded(states.size()))));
            }
            model.setDevices(wired);
            if (random.bounded(5) == 0)
                model.setWirelessDevices(random.bounded(2) ? listOf({airPlaySender("020", "W", "Den")}) : QVariantList());
            if (random.bounded(6) == 0)
                model.setFilterMode(sources.at(random.bounded(sources.size())));
            if (random.bounded(6) == 0)
                model.setSearchText(random.bounded(2) ? QStringLiteral("1") : QString());
            // The check for an empty list comes first, because there would be no record to pick
            // from it.
            if (random.bounded(4) == 0 && !model.devices().isEmpty()) {
                const QString id = field(model.devices().at(random.bounded(int(model.devices().size()))).toMap(), "id");
                if (random.bounded(2))
                    model.setProjectionState(id, QStringLiteral("仅投屏"));
                else
                    model.clearProjectionState(id);
            }
            // The upper bound is exclusive, so this gives 001 to 010. The phone may be absent just
            // now, and then the call must do nothing.
            if (random.bounded(3) == 0)
                model.toggleSelection(QStringLiteral("%1").arg(random.bounded(1, 11), 3, 10, QLatin1Char('0')), true);
            // Runs the waiting sync of the row model, without which the rows could still show the
            // previous round.
            QCoreApplication::processEvents();
            QCOMPARE(rowsOf(rows), model.visibleDevices());
            // A selected id must belong to a present device, even after its phone has dropped out
            // of the list.
            for (const QString& id : model.selectedIds())
                QVERIFY(model.deviceById(id).contains("id"));
            // Each record here has an id, so the active id may be empty only when there are no
            // devices at all.
            QCOMPARE(model.activeId().isEmpty(), model.devices().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(DeviceModelTest)
#include "DeviceModelTest.moc"
