import QtQuick
import QtTest
import Tavrin_iPhone
import "qrc:/qt/qml/Tavrin_iPhone/ui/menu/ContextMenuRules.js" as Rules
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

Item {
    id: root
    width: 1000
    height: 700

    UiContext { id: ui }

    property int wheels: 0
    property int clicksBeneath: 0
    property var wirelessAsked: []

    // What lies under the menu: it counts the clicks and wheel turns that reach it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: root.clicksBeneath += 1
        onWheel: wheel => root.wheels += 1
    }

    DeviceContextMenu {
        id: menu
        ui: ui
        anchors.fill: parent
        onWirelessSetupRequested: id => root.wirelessAsked = root.wirelessAsked.concat([id])
    }

    TestCase {
        name: "ContextMenuRules"

        function test_castLabel_data() {
            return [
                { tag: "stopping wins", inputs: { projectionStopping: true, projectionActive: true, communicationReady: false }, label: "正在停止投屏…" },
                { tag: "active", inputs: { projectionStopping: false, projectionActive: true, communicationReady: false }, label: "停止投屏" },
                { tag: "not ready", inputs: { projectionStopping: false, projectionActive: false, communicationReady: false }, label: "检查连接问题" },
                { tag: "ready", inputs: { projectionStopping: false, projectionActive: false, communicationReady: true }, label: "开始投屏" },
                { tag: "no field", inputs: { projectionStopping: false, projectionActive: false }, label: "开始投屏" },
            ]
        }
        function test_castLabel(data) { compare(Rules.castLabel(data.inputs), data.label) }

        function test_mainPlace_data() {
            return [
                { tag: "bottom-right corner", x: 990, y: 690, w: 1000, h: 700, place: { x: 780, y: 298 } },
                { tag: "top-left corner", x: 0, y: 1, w: 1000, h: 700, place: { x: 4, y: 4 } },
                { tag: "inside", x: 100, y: 120, w: 1000, h: 700, place: { x: 100, y: 120 } },
                { tag: "host too small", x: 50, y: 50, w: 200, h: 300, place: { x: 4, y: 4 } },
            ]
        }
        function test_mainPlace(data) { compare(Rules.placeMain(data.x, data.y, data.w, data.h), data.place) }

        function test_subPlace_data() {
            return [
                { tag: "right of the panel", mainX: 100, top: 200, rows: 4, w: 1000, h: 700, place: { x: 322, y: 195 } },
                { tag: "left when the right has no room", mainX: 600, top: 200, rows: 4, w: 1000, h: 700, place: { x: 404, y: 195 } },
                { tag: "exactly fits right", mainX: 586, top: 200, rows: 4, w: 1000, h: 700, place: { x: 808, y: 195 } },
                { tag: "pulled up at the bottom", mainX: 100, top: 680, rows: 4, w: 1000, h: 700, place: { x: 322, y: 578 } },
                { tag: "never above the top", mainX: 100, top: 0, rows: 4, w: 1000, h: 700, place: { x: 322, y: 4 } },
                { tag: "neither side: clamped inside, over the panel", mainX: 4, top: 100, rows: 4, w: 276, h: 600, place: { x: 82, y: 95 } },
            ]
        }
        function test_subPlace(data) { compare(Rules.placeSub(data.mainX, data.top, data.rows, data.w, data.h), data.place) }

        function test_subHeights() {
            compare(Rules.subHeight(Rules.subRows("group", { groupNames: [] }).length), 64)
            compare(Rules.subHeight(Rules.subRows("group", { groupNames: ["1", "2", "3", "4", "5", "6", "7", "8"] }).length), 280)
            compare(Rules.subRows("", {}), [])
            compare(Rules.subRows("cast", {}), [])
        }

        function test_controlSubmenu_data() {
            return [
                { tag: "AirPlay mirroring", inputs: { source: "AirPlay", state: "仅投屏" }, key: "wirelessSetup", enabled: true },
                { tag: "AirPlay not mirroring", inputs: { source: "AirPlay", state: "连接中" }, key: "wirelessSetup", enabled: false },
                { tag: "AirPlay iOS unsupported", inputs: { source: "AirPlay", state: "仅投屏", iosUnsupported: true }, key: "wirelessSetup", enabled: false },
                { tag: "USB", inputs: { source: "USB", state: "仅投屏" }, key: "connect", enabled: true },
                { tag: "no record", inputs: { source: "", state: "" }, key: "connect", enabled: true },
            ]
        }
        function test_controlSubmenu(data) {
            const rows = Rules.subRows("control", data.inputs)
            compare(rows.map(row => row.key), ["controlToggle", data.key, "mapping", "text"])
            compare(Rules.isEnabled(rows[1]), data.enabled)
            compare(Rules.isEnabled(rows[0]), false)
        }

        function test_groupControlSubmenu() {
            compare(Rules.subRows("groupControl", { syncEnabled: true, selectedCount: 0 }).map(row => [row.label, Rules.isEnabled(row)]),
                    [["关闭同步控制", true], ["打开所选独立窗口", false]])
            compare(Rules.subRows("groupControl", { syncEnabled: false, selectedCount: 1 }).map(row => [row.label, Rules.isEnabled(row)]),
                    [["开启所选设备同步控制", true], ["打开所选独立窗口", true]])
        }

        function test_mainPanelIs398High() {
            const rows = Rules.mainRows({ deviceId: "001" })
            let height = 8 + 28 + 6
            for (const row of rows)
                height += row.separator ? 9 : 26
            compare(height, Rules.mainHeight)
        }
    }

    TestCase {
        name: "DeviceContextMenu"
        when: windowShown

        function init() {
            for (const name of deviceGroupsBackend.names.slice())
                deviceGroupsBackend.remove(name)
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.airPlaySender("002", "仅投屏", "<b>客厅</b>")])
            devicesBackend.clearSelection()
            usbProjectionBackend.fakeStatuses({})
            usbProjectionBackend.fakeActive([])
            usbWorkflowBackend.fakeForget()
            windowManagementBackend.fakeForget()
            panelsBackend.close()
            root.wheels = 0
            root.clicksBeneath = 0
            root.wirelessAsked = []
            menu.close()
            // The pointer rests away from where the menu opens.
            mouseMove(root, 990, 690)
        }

        function named(name) { return Probes.named(this, menu, name) }
        function mainRow(key) { return named("menuRow_" + key) }
        // The row in the sub-menu now; rows of a sub-menu shown before may linger as objects.
        function subRow(key) {
            const column = named("menuSubmenu").children[0]
            for (let i = 0; i < column.children.length; ++i) {
                if (column.children[i].objectName === "menuSubRow_" + key)
                    return column.children[i]
            }
            verify(false, "no sub-menu row " + key)
        }
        // Columns place rebuilt rows when next drawn; clicks aim at their places.
        function settle() {
            wait(0)
            waitForRendering(menu, 300)
        }
        function label(row) { return Probes.named(this, row, "menuRowLabel") }
        function open(id) {
            menu.openAt(id, 100, 100)
            settle()
        }
        // From outside the panels, so that the row sees the pointer enter even when the menu opened
        // under it.
        function hover(item) {
            mouseMove(menu, 990, 690)
            mouseMove(item, item.width / 2, item.height / 2)
            settle()
        }

        function test_openingPlacesHighlightsAndFocuses() {
            open("001")
            verify(menu.visible)
            verify(menu.activeFocus)
            compare(menu.hoverKey, "cast")
            compare(named("menuShell").x, 100)
            compare(named("menuShell").height, 398)
            compare(named("menuDeviceId").text, "001")
            compare(named("menuDeviceState").text, "仅投屏")
            compare(label(mainRow("cast")).text, "开始投屏")
            compare(String(label(mainRow("cast")).color), "#ffffff")
            compare(String(label(mainRow("fullscreen")).color), "#b9bec8")
            keyClick(Qt.Key_Escape)
            verify(!menu.visible)
            compare(menu.deviceId, "001", "the id stays after closing")
        }

        function test_stoppingDisablesTheCastRow() {
            usbProjectionBackend.fakeActive(["001"])
            usbProjectionBackend.fakeStatuses({ "001": "投屏中" })
            open("001")
            compare(label(mainRow("cast")).text, "停止投屏")
            usbProjectionBackend.fakeStatuses({ "001": "正在停止投屏…" })
            compare(label(mainRow("cast")).text, "正在停止投屏…")
            compare(String(label(mainRow("cast")).color), "#b9bec8", "nothing is highlighted while stopping")
            mouseClick(mainRow("cast"))
            verify(!menu.visible, "a click on a disabled row closes")
            compare(usbWorkflowBackend.fakeCalls(), [])
            menu.dispatch("cast")
            compare(usbWorkflowBackend.fakeCalls(), [], "a stopping phone is not stopped twice")
            usbProjectionBackend.fakeStatuses({ "001": "投屏中" })
            open("001")
            mouseClick(mainRow("cast"))
            compare(usbWorkflowBackend.fakeCalls(), ["stop:001"])
        }

        function test_activeIsAskedAgainOnEachStatus() {
            open("001")
            compare(label(mainRow("cast")).text, "开始投屏")
            usbProjectionBackend.fakeActive(["001"])
            compare(label(mainRow("cast")).text, "开始投屏", "active has no signal of its own")
            usbProjectionBackend.fakeStatuses({ "001": "投屏中" })
            compare(label(mainRow("cast")).text, "停止投屏")
        }

        function test_subMenuOpensOnHoverAndStaysPlaced() {
            open("001")
            hover(mainRow("group"))
            compare(menu.subKey, "group")
            compare(menu.hoverKey, "group")
            const sub = named("menuSubmenu")
            verify(sub.visible)
            compare(sub.x, 100 + 216 + 6)
            compare(sub.height, 64)
            const placed = sub.y
            deviceGroupsBackend.create("门店 A")
            settle()
            compare(menu.shownSubRows.map(row => row.key), ["groupNone", "group:门店 A", "groupNew"])
            compare(sub.y, placed, "rows that change do not move the panel")
            hover(mainRow("fullscreen"))
            compare(menu.subKey, "group", "a disabled row leaves the sub-menu")
            hover(mainRow("diag"))
            compare(menu.subKey, "")
            compare(menu.hoverKey, "diag")
        }

        function test_groupRowsAssign() {
            deviceGroupsBackend.create("门店 A")
            open("001")
            hover(mainRow("group"))
            mouseClick(subRow("group:门店 A"))
            verify(!menu.visible)
            compare(devicesBackend.deviceById("001").group, "门店 A")
            open("001")
            hover(mainRow("group"))
            mouseClick(subRow("groupNone"))
            compare(devicesBackend.deviceById("001").group, "未分组")
            open("001")
            hover(mainRow("group"))
            mouseClick(subRow("groupNew"))
            compare(panelsBackend.currentPanel, "group")
        }

        function test_panelRows_data() {
            return [
                { tag: "connect", main: "control", key: "connect", panel: "connect" },
                { tag: "mapping", main: "control", key: "mapping", panel: "mapping" },
                { tag: "output", main: "capture", key: "output", panel: "output" },
                { tag: "audio", main: "audio", key: "audioSettings", panel: "audio" },
                { tag: "preview", main: "display", key: "preview", panel: "window" },
                { tag: "image", main: "display", key: "image", panel: "image" },
                { tag: "binding", main: "device", key: "binding", panel: "profiles" },
                { tag: "info", main: "device", key: "info", panel: "info" },
            ]
        }
        function test_panelRows(data) {
            devicesBackend.activeId = "002"
            open("001")
            hover(mainRow(data.main))
            mouseClick(subRow(data.key))
            compare(panelsBackend.currentPanel, data.panel)
            compare(devicesBackend.activeId, "002", "the menu leaves the active phone")
        }

        function test_captureSaveTargetsTheMenusPhoneWithoutASelection() {
            devicesBackend.activeId = "002"
            open("001")
            hover(mainRow("capture"))
            mouseClick(subRow("captureSave"))
            compare(panelsBackend.currentPanel, "capture")
            compare(devicesBackend.activeId, "001")
            devicesBackend.setSelection(["002"])
            devicesBackend.activeId = "002"
            open("001")
            hover(mainRow("capture"))
            mouseClick(subRow("captureSave"))
            compare(devicesBackend.activeId, "002")
        }

        function test_wirelessSetupForAnAirPlayPhone() {
            open("002")
            hover(mainRow("control"))
            mouseClick(subRow("wirelessSetup"))
            compare(root.wirelessAsked, ["002"])
        }

        function test_windowRows() {
            open("001")
            mouseClick(mainRow("window"))
            compare(windowManagementBackend.fakeCalls(), ["open:001"])
            devicesBackend.setSelection(["001"])
            open("001")
            hover(mainRow("groupControl"))
            mouseClick(subRow("selectedWindows"))
            compare(windowManagementBackend.fakeCalls(), ["open:001", "openSelected"])
        }

        function test_clicksCloseAndGoNoFurtherTheWheelPasses() {
            open("001")
            mouseClick(menu, 900, 650)
            verify(!menu.visible)
            open("001")
            mouseClick(mainRow("window"), 10, 10, Qt.RightButton)
            verify(!menu.visible, "a right click on a row closes")
            compare(windowManagementBackend.fakeCalls(), [])
            open("001")
            mouseWheel(menu, 900, 650, 0, -120)
            verify(menu.visible, "the wheel leaves the menu open")
            compare(root.wheels, 1, "the wheel reaches what lies beneath")
            compare(root.clicksBeneath, 0, "no click reaches what lies beneath")
        }

        function test_anIdWithoutARecord() {
            open("009")
            compare(named("menuDeviceId").text, "009")
            compare(named("menuDeviceState").text, "")
            compare(label(mainRow("cast")).text, "开始投屏")
            hover(mainRow("control"))
            compare(menu.shownSubRows[1].key, "connect")
        }

        function test_syncToggleWritesTheOpposite() {
            synchronizedControlBackend.fakeCanEnable(true)
            synchronizedControlBackend.enabled = false
            open("001")
            hover(mainRow("groupControl"))
            compare(label(subRow("syncToggle")).text, "开启所选设备同步控制")
            mouseClick(subRow("syncToggle"))
            compare(synchronizedControlBackend.enabled, true)
            open("001")
            hover(mainRow("groupControl"))
            compare(label(subRow("syncToggle")).text, "关闭同步控制")
            mouseClick(subRow("syncToggle"))
            compare(synchronizedControlBackend.enabled, false)
        }
    }
}
