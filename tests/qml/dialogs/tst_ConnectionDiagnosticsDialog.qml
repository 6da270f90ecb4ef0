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
        name: "ConnectionDiagnosticsDialog"
        when: windowShown

        property var dialog: Probes.named(testCase, host, "diagnosticsDialog")

        function init() {
            panelsBackend.close()
            settingsBackend.darkMode = false
            testBed.setDevices([])
            devicesBackend.clearSelection()
            usbDiscoveryBackend.fakeStatus("已识别 1 台 USB 设备。")
            usbDriversBackend.fakeStatus("")
            usbDriversBackend.fakeReset()
            usbDriverInventoryBackend.fakeEntries([])
            usbDriverInventoryBackend.fakeReset()
            usbPreflightBackend.fakeResults({})
            usbPreflightBackend.fakeReset()
            usbWorkflowBackend.fakeStatuses({})
            usbControlBackend.fakeStates({})
            usbControlBackend.fakeReset()
            usbProjectionBackend.fakeStatuses({})
            usbProjectionBackend.fakeActive([])
        }

        function show() {
            panelsBackend.open("diag")
            verify(dialog.visible, "the diagnostics dialog shows for its key")
        }
        function row(title) {
            const rows = dialog.rows
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].title === title)
                    return rows[i]
            }
            fail("no row " + title)
        }
        function onePhone(record) {
            testBed.setDevices([record || Phones.usbPhone("001", "投屏准备中")])
            devicesBackend.activeId = "001"
        }

        function test_noPhone() {
            show()
            compare(dialog.targetDeviceId, "")
            const values = Finders.allNamed(dialog, "tileValue")
            compare(values.map(function(v) { return v.text }), ["0", "0", "0", "0"])
            compare(String(values[0].color), "#b87913")
            const picker = Probes.named(testCase, dialog, "devicePicker")
            verify(!picker.enabled)
            compare(Probes.named(testCase, picker, "pickerText").text, "暂无已发现设备")
            for (let i = 1; i < 6; ++i) {
                compare(dialog.rows[i].value, "选择一台已发现的设备")
                compare(dialog.rows[i].level, "wait")
            }
            compare(dialog.rows[1].detail, "")
            const words = Finders.allNamed(dialog, "levelWord")
            compare(words[1].text, "待检查")
            // Only the three global refreshes.
            compare(usbDiscoveryBackend.fakeRefreshes() > 0, true)
            compare(usbDriversBackend.fakeRefreshes(), 1)
            compare(usbDriverInventoryBackend.fakeRefreshes(), 1)
            compare(usbPreflightBackend.fakeChecked(), [])
            compare(usbControlBackend.fakeInspected(), [])
        }

        function test_targetIsFirstSelected() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制"),
                                Phones.usbPhone("003", "可控制")])
            devicesBackend.setSelection(["002", "003"])
            devicesBackend.activeId = "001"
            show()
            compare(dialog.targetDeviceId, "002")
            compare(usbPreflightBackend.fakeChecked(), ["002"])
            compare(usbControlBackend.fakeInspected(), ["002"])
            devicesBackend.clearSelection()
            panelsBackend.close()
            show()
            compare(dialog.targetDeviceId, "001")
        }

        function test_scanRow_data() {
            return [
                { tag: "re-enumerating with phones", status: "USB 正在重新枚举，稍后重试。", phones: 1, level: "wait" },
                { tag: "re-enumerating without phones", status: "USB 正在重新枚举，稍后重试。", phones: 0, level: "warn" },
                { tag: "odd result with phones", status: "设备扫描结果异常。", phones: 1, level: "error" },
                { tag: "failed scan", status: "扫描设备失败，错误码 -3。", phones: 0, level: "error" },
                { tag: "core unavailable", status: "USB 核心不可用。", phones: 1, level: "error" },
                { tag: "recognised", status: "已识别 1 台 USB 设备。", phones: 1, level: "ok" },
                { tag: "empty status reads as in progress", status: "", phones: 1, level: "wait", shown: "正在读取设备扫描状态…" }
            ]
        }
        function test_scanRow(data) {
            if (data.phones > 0)
                onePhone()
            usbDiscoveryBackend.fakeStatus(data.status)
            show()
            compare(row("设备扫描").level, data.level)
            compare(row("设备扫描").value, data.shown || data.status)
        }

        function test_targetRows_data() {
            return [
                { tag: "lockdown reachable", title: "Apple 管理通道", value: "已连接", detail: "用于读取设备信息与授权状态。", level: "ok" },
                { tag: "lockdown with detail", title: "Apple 管理通道", device: { lockdownAccessible: false, detail: "等待信任" },
                  value: "尚未就绪", detail: "等待信任", level: "warn" },
                { tag: "AirPlay has no lockdown", title: "Apple 管理通道", airPlay: true, value: "尚未就绪",
                  detail: "用于读取设备信息与授权状态。", level: "warn" },
                { tag: "preflight not run", title: "USB 投屏预检", value: "点击“重新检查”运行设备预检。",
                  detail: "此检查读取设备和驱动状态，不会启动投屏。", level: "wait" },
                { tag: "preflight ready whatever it says", title: "USB 投屏预检", preflight: { status: "失败了", ready: true },
                  value: "失败了", detail: "设备的投屏接口已准备好。", level: "ok" },
                { tag: "preflight in progress", title: "USB 投屏预检", preflight: { status: "正在检查驱动", ready: false },
                  value: "正在检查驱动", detail: "此检查读取设备和驱动状态，不会启动投屏。", level: "wait" },
                { tag: "preflight not USB", title: "USB 投屏预检", preflight: { status: "所选设备不是 USB 连接。", ready: false },
                  value: "所选设备不是 USB 连接。", detail: "此检查读取设备和驱动状态，不会启动投屏。", level: "warn" },
                { tag: "preflight needs the manager", title: "USB 投屏预检",
                  preflight: { status: "需要修复驱动。", ready: false, driverManagerRequired: true },
                  value: "需要修复驱动。", detail: "需要修复当前设备的驱动绑定。", level: "warn" },
                { tag: "not mirroring", title: "投屏画面", value: "投屏准备中", detail: "诊断不会自动开始或停止投屏。", level: "warn" },
                { tag: "mirroring", title: "投屏画面", active: true, projection: "已连接 60 fps",
                  value: "已连接 60 fps", detail: "视频会话正在运行。", level: "ok" },
                { tag: "mirroring without status", title: "投屏画面", active: true,
                  value: "投屏运行中", detail: "视频会话正在运行。", level: "ok" },
                { tag: "control unchecked", title: "USB 控制与文本输入", value: "尚未检查控制通道。",
                  detail: "检查只读取控制准备状态；连接控制需从设备操作入口启动。", level: "warn" },
                { tag: "control ready without text", title: "USB 控制与文本输入", control: { ready: true, status: "就绪" },
                  value: "控制已就绪", detail: "控制可用，文本输入能力未报告。", level: "ok" },
                { tag: "control ready with text", title: "USB 控制与文本输入", control: { ready: true, textSupported: true },
                  value: "控制已就绪", detail: "当前设备支持文本输入。", level: "ok" },
                { tag: "control ready as text is not", title: "USB 控制与文本输入", control: { ready: "true" },
                  value: "尚未检查控制通道。", detail: "检查只读取控制准备状态；连接控制需从设备操作入口启动。", level: "warn" },
                { tag: "control status", title: "USB 控制与文本输入", control: { status: "正在排队等待控制连接…" },
                  workflow: { message: "投屏中" }, value: "正在排队等待控制连接…",
                  detail: "检查只读取控制准备状态；连接控制需从设备操作入口启动。", level: "warn" },
                { tag: "old iOS beats text support", title: "USB 控制与文本输入", control: { textSupported: true },
                  workflow: { message: "当前 iOS 版本为 16.7，小于 17；iPhone 版本过低，不提供控制功能，仅可投屏。" },
                  value: "当前 iOS 版本为 16.7，小于 17；iPhone 版本过低，不提供控制功能，仅可投屏。",
                  detail: "当前 iOS 版本低于 17，USB 反控依赖的 CoreDevice 隧道不存在，程序不提供控制功能；投屏可继续使用。", level: "warn" },
                { tag: "no workflow", title: "自动连接流程", value: "尚无自动连接记录。", detail: "重新检查可更新自动连接状态。", level: "wait" },
                { tag: "ready", title: "自动连接流程", workflow: { phase: "Ready", message: "可控制" },
                  value: "可控制", detail: "当前阶段：Ready", level: "ok" },
                { tag: "user action", title: "自动连接流程", workflow: { phase: "UserAction", message: "请在手机上信任" },
                  value: "请在手机上信任", detail: "当前阶段：UserAction", level: "warn" },
                { tag: "failed", title: "自动连接流程", workflow: { phase: "Failed", message: "失败" },
                  value: "失败", detail: "当前阶段：Failed", level: "warn" },
                { tag: "casting", title: "自动连接流程", workflow: { phase: "Casting", message: "正在投屏" },
                  value: "正在投屏", detail: "当前阶段：Casting", level: "wait" }
            ]
        }
        function test_targetRows(data) {
            const record = data.airPlay ? Phones.airPlayPhone("001", "客厅") : Phones.usbPhone("001", "投屏准备中")
            for (const key in (data.device || {}))
                record[key] = data.device[key]
            onePhone(record)
            usbPreflightBackend.fakeResults(data.preflight ? { "001": data.preflight } : {})
            usbWorkflowBackend.fakeStatuses(data.workflow ? { "001": data.workflow } : {})
            usbControlBackend.fakeStates(data.control ? { "001": data.control } : {})
            usbProjectionBackend.fakeActive(data.active ? ["001"] : [])
            usbProjectionBackend.fakeStatuses(data.projection ? { "001": data.projection } : { "001": "" })
            show()
            const found = row(data.title)
            compare(found.value, data.value)
            compare(found.detail, data.detail)
            compare(found.level, data.level)
        }

        function test_levelColours_data() {
            return [
                { tag: "ok", word: "正常", ink: "#16835b", light: "#e6f6ef", dark: "#183b33" },
                { tag: "error", word: "异常", ink: "#c54646", light: "#fff0ef", dark: "#472b35" },
                { tag: "wait", word: "待检查", ink: "blue", light: "#eaf3ff", dark: "#213858" },
                { tag: "warn", word: "注意", ink: "#b87913", light: "#fff6e5", dark: "#443a27" },
                { tag: "anything else", level: "odd", word: "注意", ink: "#b87913", light: "#fff6e5", dark: "#443a27" }
            ]
        }
        function test_levelColours(data) {
            const level = data.level || data.tag
            compare(String(dialog.statusColor(level)), data.ink === "blue" ? String(ui.blue) : data.ink)
            compare(String(dialog.statusFill(level)), data.light)
            settingsBackend.darkMode = true
            compare(String(dialog.statusFill(level)), data.dark)
            compare(String(dialog.statusColor(level)), data.ink === "blue" ? String(ui.blue) : data.ink)
        }

        function test_tiles() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "仅投屏"),
                                Phones.usbPhone("003", "连接中")])
            devicesBackend.setSelection(["003"])
            show()
            const values = Finders.allNamed(dialog, "tileValue")
            compare(values.map(function(v) { return v.text }), ["3", "2", "1", "1"])
            compare(String(values[0].color), "#16835b")
            compare(String(values[1].color), String(ui.blue))
            compare(String(values[2].color), "#16835b")
        }

        function test_driverRows_data() {
            return [
                { tag: "files missing though installed", entry: Phones.driverEntry("filter", "文件缺失", true, false), level: "error" },
                { tag: "installed", entry: Phones.driverEntry("libusb", "已安装", true, false), level: "ok" },
                { tag: "not installed", entry: Phones.driverEntry("usbmuxd", "未安装", false, false), level: "warn" }
            ]
        }
        function test_driverRows(data) {
            usbDriverInventoryBackend.fakeEntries([data.entry])
            show()
            compare(dialog.levelForDriver(data.entry), data.level)
            const pill = Probes.named(testCase, dialog, "driverPill")
            compare(String(pill.color), String(dialog.statusFill(data.level)))
            compare(String(Probes.named(testCase, dialog, "driverPillText").color), String(dialog.statusColor(data.level)))
            compare(Probes.named(testCase, dialog, "driverEnvironmentStatus").text, "正在检查 Apple USB 服务…")
            usbDriversBackend.fakeStatus("usbmuxd 未运行。")
            compare(Probes.named(testCase, dialog, "driverEnvironmentStatus").text, "usbmuxd 未运行。")
        }

        function test_pickerAndMarkup() {
            const marked = Phones.usbPhone("002", "可控制")
            marked.name = "<i>斜体</i>"
            testBed.setDevices([Phones.usbPhone("001", "可控制"), marked])
            devicesBackend.activeId = "002"
            show()
            const picker = Probes.named(testCase, dialog, "devicePicker")
            const shown = Probes.named(testCase, picker, "pickerText")
            compare(shown.text, "002 · <i>斜体</i>")
            compare(shown.textFormat, Text.PlainText)
            compare(Probes.named(testCase, dialog, "targetSource").text, "USB")
            // Choosing the chosen phone again checks again.
            usbPreflightBackend.fakeReset()
            picker.activated(1)
            compare(usbPreflightBackend.fakeChecked(), ["002"])
            picker.activated(0)
            compare(dialog.targetDeviceId, "001")
            compare(usbPreflightBackend.fakeChecked(), ["002", "001"])
            // The target drops out of the list while others stay.
            testBed.setDevices([Phones.usbPhone("002", "可控制")])
            compare(shown.text, "暂无已发现设备")
            compare(row("Apple 管理通道").value, "选择一台已发现的设备")
        }

        function test_reopeningShowsTheCurrentRecord() {
            const record = Phones.usbPhone("001", "投屏准备中")
            record.lockdownAccessible = false
            onePhone(record)
            show()
            compare(row("Apple 管理通道").value, "尚未就绪")
            panelsBackend.close()
            record.lockdownAccessible = true
            testBed.setDevices([record])
            show()
            compare(row("Apple 管理通道").value, "已连接")
        }

        function test_footButtons() {
            const record = Phones.usbPhone("001", "可控制")
            onePhone(record)
            show()
            mouseClick(Finders.button(testCase, dialog, "驱动管理"))
            compare(usbDriversBackend.fakeStarts(), [record.udid])
            usbControlBackend.fakeReset()
            mouseClick(Finders.button(testCase, dialog, "重新检查"))
            compare(usbControlBackend.fakeInspected(), ["001"])
            mouseClick(Finders.button(testCase, dialog, "运行日志"))
            compare(panelsBackend.currentPanel, "logs")
            verify(!dialog.visible)
        }
    }
}
