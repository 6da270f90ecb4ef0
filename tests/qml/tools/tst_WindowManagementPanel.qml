import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The window panel over the real window-management controller: the actions enabled by the
// controller's counts, which follow it live; the options show only what the controller keeps and
// store; clicks inside the card stay inside.
Item {
    id: root
    width: 800
    height: 700

    UiContext { id: ui }

    Rectangle {
        id: veil
        property int clicks: 0
        anchors.fill: parent
        MouseArea { anchors.fill: parent; onClicked: veil.clicks += 1 }
    }

    WindowManagementPanel { id: panel; ui: ui; anchors.centerIn: parent }

    TestCase {
        name: "WindowManagementPanel"
        when: windowShown

        readonly property var windows: windowManagementBackend

        function named(name) { return Probes.named(this, panel, name) }
        function tile(name) { return Probes.named(this, named(name), "tileNumber").text }
        function stored() { return JSON.parse(testBed.readConfigFile() || "{}").window || {} }
        function status() {
            const text = Probes.named(this, panel, "footerStatus")
            return text.visible ? text.text : ""
        }

        function init() {
            windows.closeAll()
            testBed.setDevices([])
            veil.clicks = 0
        }

        function test_nothingOnlineDisablesEverything() {
            compare(tile("windowCountTile"), "0")
            compare(tile("onlineCountTile"), "0")
            for (const name of ["windowOpenAll", "windowCloseAll", "windowRotateAll", "windowTileAll"]) {
                verify(!named(name).enabled, name)
                compare(named(name).opacity, 0.45)
            }
        }

        function test_openAllEnablesTheWindowActions() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "仅投屏")])
            compare(tile("onlineCountTile"), "2")
            verify(named("windowOpenAll").enabled)
            verify(!named("windowCloseAll").enabled)
            mouseClick(named("windowOpenAll"))
            compare(windows.openDeviceIds, ["001", "002"])
            compare(tile("windowCountTile"), "2")
            for (const name of ["windowCloseAll", "windowRotateAll", "windowTileAll"])
                verify(named(name).enabled, name)
            mouseClick(named("windowCloseAll"))
            compare(tile("windowCountTile"), "0")
            verify(!named("windowTileAll").enabled)
        }

        // A window opened elsewhere (the wall, a device menu) shows at once.
        function test_countsFollowTheControllerLive() {
            testBed.setDevices([Phones.usbPhone("001", "可控制")])
            windows.openWindow("001")
            compare(tile("windowCountTile"), "1")
            verify(named("windowRotateAll").enabled)
            compare(status(), "已打开设备 001 的独立窗口")
        }

        function test_optionsShowAndStoreTheControllersValue_data() {
            return [
                { tag: "always on top", property: "alwaysOnTop", on: "独立窗口将在其他窗口上方显示", off: "已关闭独立窗口置顶" },
                { tag: "float above", property: "floatAboveWorkbench", on: "工作台激活时独立窗口将置于其上方", off: "已关闭工作台窗口联动" },
                { tag: "frameless", property: "framelessPreview", on: "", off: "" }
            ]
        }

        function test_optionsShowAndStoreTheControllersValue(data) {
            windows.alwaysOnTop = false
            windows.floatAboveWorkbench = true
            windows.framelessPreview = false
            windows.openWindow("none") // a known status to compare against
            const before = status()
            compare(before, "请先连接并选择一台在线 iPhone")
            const row = named("windowOption_" + data.property)
            const start = windows[data.property]
            compare(row.checked, start)
            mouseClick(row)
            compare(windows[data.property], !start, "the click reaches the controller with no window open")
            compare(row.checked, !start)
            const expected = !start ? data.on : data.off
            compare(status(), expected !== "" ? expected : before)
            if (data.property !== "framelessPreview") {
                testBed.saveConfig()
                compare(stored()[data.property], !start, "the controller stored the option")
            }
            mouseClick(row)
            compare(row.checked, start)
        }

        // The row only shows the controller's value: a value written behind its back shows too.
        function test_optionRowFollowsTheController() {
            windows.alwaysOnTop = true
            verify(named("windowOption_alwaysOnTop").checked)
            windows.alwaysOnTop = false
            verify(!named("windowOption_alwaysOnTop").checked)
        }

        function test_clicksInsideTheCardStayInside() {
            mouseClick(panel, panel.width / 2, panel.height - 90)
            mouseClick(panel, 4, 4)
            compare(veil.clicks, 0)
            mouseClick(veil, 5, 5)
            compare(veil.clicks, 1)
        }

        function test_doneCloses() {
            panelsBackend.open("window")
            mouseClick(named("windowDone"))
            compare(panelsBackend.currentPanel, "")
        }
    }
}
