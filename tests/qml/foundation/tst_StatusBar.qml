import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

Item {
    id: root
    width: 1200
    height: 100

    UiContext { id: ui }

    StatusBar {
        id: bar
        ui: ui
        width: 1200
        height: 40
    }

    TestCase {
        id: testCase
        name: "StatusBar"
        when: windowShown

        function init() {
            settingsBackend.darkMode = false
            testBed.setDevices([])
            usbProjectionBackend.fakeStatuses({})
            usbControlBackend.fakeStates({})
            usbDiscoveryBackend.fakeStatus("未发现已连接的 iPhone。")
            synchronizedControlBackend.fakeRefuseSwitchOn(false)
            synchronizedControlBackend.fakeCanEnable(true)
            synchronizedControlBackend.enabled = false
            synchronizedControlBackend.fakeStatus("群控已关闭；选中至少两台可控制手机后，点击全选左侧的群控开关开启", "")
        }

        function text(name) { return Probes.named(testCase, bar, name).text }

        function test_noDevices() {
            compare(text("totalCounter"), "设备总数  0")
            compare(text("connectedCounter"), "●  已连接  0")
            compare(text("castingCounter"), "▣  已投屏  0")
            compare(text("readyCounter"), "⌁  可控制  0")
            compare(text("selectedCounter"), "已选中  0")
            compare(String(Probes.named(testCase, bar, "connectedCounter").color), String(ui.muted))
        }

        function test_counters() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "仅投屏"),
                                Phones.usbPhone("003", "连接中")])
            devicesBackend.selectVisible()
            compare(text("totalCounter"), "设备总数  3")
            compare(text("connectedCounter"), "●  已连接  2")
            compare(text("castingCounter"), "▣  已投屏  2")
            compare(text("readyCounter"), "⌁  可控制  1")
            compare(text("selectedCounter"), "已选中  3")
            compare(String(Probes.named(testCase, bar, "connectedCounter").color), "#2aa86d")
        }

        // A phone counts as controllable the way the wall shows it: mirrored with its control ready.
        function test_readyCounterDerivesControllable_data() {
            return [
                { tag: "mirrored, control ready", state: "仅投屏", control: { ready: true }, expected: 1 },
                { tag: "mirrored, control not ready", state: "仅投屏", control: { ready: false }, expected: 0 },
                { tag: "mirrored, no control state", state: "仅投屏", control: undefined, expected: 0 },
                { tag: "control being prepared", state: "控制准备中", control: { ready: true }, expected: 0 },
                { tag: "interrupted", state: "连接中断", control: { ready: true }, expected: 0 }
            ]
        }

        function test_readyCounterDerivesControllable(data) {
            testBed.setDevices([Phones.usbPhone("001", data.state), Phones.usbPhone("002", "仅投屏")])
            usbControlBackend.fakeStates(data.control === undefined ? {} : { "001": data.control })
            compare(text("readyCounter"), "⌁  可控制  " + data.expected)
            usbControlBackend.fakeStates({ "001": data.control === undefined ? {} : data.control, "002": { ready: true } })
            compare(text("readyCounter"), "⌁  可控制  " + (data.expected + 1))
        }

        function test_statusLine_data() {
            return [
                { tag: "discovery summary without an active device", active: "", statuses: {}, sync: false,
                  lastMessage: "", expected: "未发现已连接的 iPhone。", blue: false },
                { tag: "active device without a projection status", active: "001", statuses: { "002": "投屏中" }, sync: false,
                  lastMessage: "", expected: "未发现已连接的 iPhone。", blue: false },
                { tag: "active device's empty projection status", active: "001", statuses: { "001": "" }, sync: false,
                  lastMessage: "", expected: "未发现已连接的 iPhone。", blue: false },
                { tag: "active device's projection status", active: "001", statuses: { "001": "正在投屏 60 fps" }, sync: false,
                  lastMessage: "", expected: "正在投屏 60 fps", blue: false },
                { tag: "group control status", active: "001", statuses: { "001": "正在投屏" }, sync: true,
                  lastMessage: "", expected: "已选目标 2 台，可控 2 台。", blue: true },
                { tag: "group control's last message", active: "001", statuses: {}, sync: true,
                  lastMessage: "已同步到 1 台", expected: "已同步到 1 台", blue: true }
            ]
        }

        function test_statusLine(data) {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制")])
            if (data.active !== "")
                devicesBackend.activeId = data.active
            usbProjectionBackend.fakeStatuses(data.statuses)
            if (data.sync) {
                synchronizedControlBackend.enabled = true
                synchronizedControlBackend.fakeStatus("已选目标 2 台，可控 2 台。", data.lastMessage)
            }
            const line = Probes.named(testCase, bar, "statusLine")
            compare(line.text, data.expected)
            compare(String(line.color), String(data.blue ? ui.blue : ui.muted))
        }

        function test_longStatusIsElidedAndFullInTooltip() {
            const longText = "已选目标 2 台，可控 2 台。当前操作窗口会同步到其他选中的可控设备；操作窗口无需加入多选。请保持各手机处于相同页面。"
            synchronizedControlBackend.enabled = true
            synchronizedControlBackend.fakeStatus(longText, "")
            const line = Probes.named(testCase, bar, "statusLine")
            tryCompare(line, "width", 310, 2000, "the status line laid out at its widest")
            verify(line.truncated)
            mouseMove(line, 20, line.height / 2)
            const tip = Probes.named(testCase, bar, "statusLineTip")
            tryVerify(function() { return tip.visible }, 2000, "the status-line tooltip")
            compare(tip.text, longText)
            mouseMove(root, 5, 90)
        }

        // A sender names itself; its markup must show as typed, never as rich text.
        function test_markupShowsLiterally() {
            const hostile = "<b>粗体</b><img src=\"file:///etc/hostname\">"
            usbDiscoveryBackend.fakeStatus(hostile)
            const line = Probes.named(testCase, bar, "statusLine")
            compare(line.text, hostile)
            compare(line.textFormat, Text.PlainText)
            mouseMove(line, 10, line.height / 2)
            const tip = Probes.named(testCase, bar, "statusLineTip")
            tryVerify(function() { return tip.visible }, 2000, "the status-line tooltip")
            compare(tip.contentItem.textFormat, Text.PlainText)
            compare(tip.contentItem.text, hostile)
            mouseMove(root, 5, 90)
        }

        function test_coloursInBothThemes() {
            compare(Probes.colorAt(testCase, bar, 5, 20), "#ffffff")
            compare(Probes.colorAt(testCase, bar, 5, 0), "#dce3ee")
            settingsBackend.darkMode = true
            compare(Probes.colorAt(testCase, bar, 5, 20), "#222a3a")
            compare(Probes.colorAt(testCase, bar, 5, 0), "#354052")
        }
    }
}
