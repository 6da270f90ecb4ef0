import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones
import "../support/Finders.js" as Finders

Item {
    id: root
    width: 1000
    height: 760

    UiContext { id: ui }
    PanelDialog { id: host; ui: ui; anchors.fill: parent }

    TestCase {
        id: testCase
        name: "DriverManagementPanel"
        when: windowShown

        property var panel: Probes.named(testCase, host, "driverPanel")

        function init() {
            panelsBackend.close()
            settingsBackend.darkMode = false
            testBed.setDevices([])
            usbDriverInventoryBackend.fakeEntries([])
            usbDriverInventoryBackend.fakeReset()
            usbDriversBackend.fakeStatus("")
            usbDriversBackend.fakeManagerPresent(true)
            usbDriversBackend.fakeReset()
            panel.advancedExpanded = false
            panel.logExpanded = false
        }

        function show() {
            panelsBackend.open("driver")
            verify(panel.visible, "the driver panel shows for its key")
        }
        function text(name) { return Probes.named(testCase, panel, name).text }

        function test_summary_data() {
            return [
                { tag: "empty inventory", entries: [], summary: "尚未检测" },
                { tag: "all installed", entries: [Phones.driverEntry("usbmuxd", "运行中", true, true),
                                                   Phones.driverEntry("libusb", "已安装", true, false)],
                  summary: "本机 2 项已安装 · 无缺失" },
                { tag: "missing and files missing", entries: [Phones.driverEntry("usbmuxd", "未安装", false, false),
                                                              Phones.driverEntry("filter", "文件缺失", true, false),
                                                              Phones.driverEntry("libusb", "已安装", true, false)],
                  summary: "本机 2 项已安装 · 2 项需修复" }
            ]
        }
        function test_summary(data) {
            usbDriverInventoryBackend.fakeEntries(data.entries)
            show()
            compare(panel.driverSummary(), data.summary)
            compare(text("environmentSummary"), "运行环境 · " + data.summary)
            compare(text("projectionDriver"), data.summary)
        }

        function test_pills_data() {
            return [
                { tag: "running", entry: Phones.driverEntry("usbmuxd", "运行中", true, true), light: "#e4f7ec", dark: "#174536", ink: "#188457" },
                { tag: "installed", entry: Phones.driverEntry("libusb", "已安装", true, false), light: "#e7f0ff", dark: "#284268", ink: "blue" },
                { tag: "files missing counts as installed", entry: Phones.driverEntry("filter", "文件缺失", true, false), light: "#e7f0ff", dark: "#284268", ink: "blue" },
                { tag: "not installed", entry: Phones.driverEntry("usbmuxd", "未安装", false, false), light: "#fff0ef", dark: "#47343b", ink: "#c64c48" }
            ]
        }
        function test_pills(data) {
            usbDriverInventoryBackend.fakeEntries([data.entry])
            show()
            const list = Probes.named(testCase, panel, "componentList")
            tryVerify(function() { return list.count === 1 }, 2000, "the component row is listed")
            const pill = Probes.named(testCase, list, "componentPill")
            const word = Probes.named(testCase, list, "componentPillText")
            compare(word.text, data.entry.status)
            compare(String(pill.color), data.light)
            compare(String(word.color), data.ink === "blue" ? String(ui.blue) : data.ink)
            compare(Probes.colorAt(testCase, pill, pill.width / 2, 2), data.light)
            settingsBackend.darkMode = true
            compare(String(pill.color), data.dark)
        }

        function test_showingRefreshesAndEmptiesTheNote() {
            show()
            panel.note = "旧提示"
            panelsBackend.close()
            show()
            compare(panel.note, "")
            compare(usbDriverInventoryBackend.fakeRefreshes(), 2)
            compare(usbDriversBackend.fakeRefreshes(), 2)
        }

        function test_managerActions_data() {
            return [
                { tag: "Apple USB support", label: "安装 Apple USB 支持", hint: "已打开驱动管理器，请完成 Apple USB 支持安装" },
                { tag: "install", label: "安装驱动", hint: "已打开驱动管理器，请执行驱动安装" },
                { tag: "repair", label: "修复", hint: "已打开驱动管理器，请执行驱动修复" },
                { tag: "uninstall", label: "卸载驱动", hint: "已打开驱动管理器，卸载操作由管理器确认后执行" },
                { tag: "check and repair", label: "一键检测并修复环境", hint: "已打开驱动管理器，请在其中检测并修复环境" }
            ]
        }
        function test_managerActions(data) {
            testBed.setDevices([Phones.usbPhone("001", "可控制")])
            devicesBackend.activeId = "001"
            usbDriversBackend.fakeStatus("Apple 设备服务可用；投屏过滤驱动需对所选设备单独检查。")
            show()
            mouseClick(Finders.button(testCase, panel, data.label))
            compare(text("cardBottomLine"), data.hint)
            // The hint stays while the environment status changes afterwards.
            usbDriversBackend.fakeStatus("usbmuxd 未运行。")
            compare(text("cardBottomLine"), data.hint)
            // Missing manager program: its not-found text shows, not the hint.
            usbDriversBackend.fakeManagerPresent(false)
            mouseClick(Finders.button(testCase, panel, data.label))
            compare(panel.note, "")
            compare(text("cardBottomLine"), "未找到 Tavrin.Driver。")
            // Never with a phone preselected.
            compare(usbDriversBackend.fakeStarts(), ["", ""])
        }

        function test_recheckAndConnect() {
            show()
            mouseClick(Finders.button(testCase, panel, "重新检测"))
            compare(text("cardBottomLine"), "已重新检测本机驱动组件")
            compare(usbDriverInventoryBackend.fakeRefreshes(), 2)
            compare(usbDriversBackend.fakeRefreshes(), 2)
            mouseClick(Finders.button(testCase, panel, "连接当前设备"))
            compare(panelsBackend.currentPanel, "connect")
        }

        function test_noDevices() {
            show()
            compare(text("deviceCount"), "Apple 设备 · 0")
            verify(Probes.named(testCase, panel, "noDevices").visible)
            compare(text("currentStateText"), "未连接")
            compare(text("deviceNumber"), "—")
            compare(text("deviceIdentifier"), "—")
            compare(text("connectionKind"), "—")
        }

        function test_rowsDotsAndActiveDevice() {
            const broken = Phones.usbPhone("002", "连接中断")
            broken.name = "<b>粗体</b>"
            testBed.setDevices([Phones.usbPhone("001", "可控制"), broken, Phones.airPlayPhone("003", "客厅")])
            devicesBackend.activeId = "001"
            show()
            const list = Probes.named(testCase, panel, "driverDeviceList")
            tryVerify(function() { return list.count === 3 }, 2000, "three phone rows")
            compare(text("deviceCount"), "Apple 设备 · 3")
            const rows = []
            for (let i = 0; i < 3; ++i)
                rows.push(list.itemAtIndex(i))
            compare(String(Probes.named(testCase, rows[0], "stateDot").color), "#28b45a")
            compare(String(Probes.named(testCase, rows[1], "stateDot").color), "#e5342a")
            const markup = Probes.named(testCase, rows[1], "deviceRowText")
            compare(markup.text, "002 · <b>粗体</b>")
            compare(markup.textFormat, Text.PlainText)
            compare(String(rows[0].color), "#e5f0ff")
            mouseClick(rows[2])
            compare(devicesBackend.activeId, "003")
            compare(String(rows[0].color), "#00000000")
            compare(String(rows[2].border.color), String(ui.blue))
            compare(text("connectionKind"), "AirPlay")
            compare(text("currentStateText"), "仅投屏")
            compare(text("deviceNumber"), "003")
        }

        function test_sections() {
            show()
            const log = Probes.named(testCase, panel, "logMaintenanceHeader")
            const logBody = Probes.named(testCase, panel, "logMaintenanceHeaderBody")
            verify(!logBody.visible)
            mouseClick(log)
            verify(panel.logExpanded)
            verify(logBody.visible)
            compare(Probes.named(testCase, logBody, "sectionBodyText").text, "暂无操作")
            usbDriversBackend.fakeStatus("usbmuxd 未运行。")
            compare(Probes.named(testCase, logBody, "sectionBodyText").text, "usbmuxd 未运行。")
            mouseClick(Probes.named(testCase, panel, "advancedMaintenanceHeader"))
            verify(panel.advancedExpanded)
            // The flags outlive a closing.
            panelsBackend.close()
            show()
            verify(panel.advancedExpanded && panel.logExpanded)
        }

        function test_smallWindowShrinksThePanel() {
            root.width = 700
            root.height = 500
            show()
            compare(panel.width, 652)
            compare(panel.height, 452)
            root.width = 1000
            root.height = 760
            compare(panel.width, 860)
            compare(panel.height, 620)
        }
    }
}
