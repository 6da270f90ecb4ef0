import QtQuick
import QtTest
import Tavrin_iPhone
import "qrc:/qt/qml/Tavrin_iPhone/ui/control/UsbControlRules.js" as Rules
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

Item {
    id: root
    width: 900
    height: 800

    UiContext { id: ui }

    UsbControlPanel { id: panel; ui: ui; anchors.centerIn: parent }

    SignalSpy { id: setupSpy; target: panel; signalName: "wirelessSetupRequested" }

    TestCase {
        name: "UsbControlRules"

        readonly property var usb: ({ id: "001", source: "USB", state: "仅投屏", name: "iPhone 001" })
        readonly property var mirroring: ({ id: "A01", source: "AirPlay", state: "仅投屏", name: "AirPlay" })
        readonly property var notMirroring: ({ id: "A02", source: "AirPlay", state: "连接中", name: "AirPlay" })

        function words(view) { return view.rows.map(row => row.word) }
        function marks(view) { return view.rows.map(row => row.mark) }

        // Each row: the inputs, then what must hold of the derived view (only the named fields).
        function test_rules_data() {
            const waiting = ["待开始", "待开始", "待开始", "待开始", "待开始", "待开始"]
            return [
                { tag: "no device", input: {},
                  expect: { headline: "准备连接 iPhone", usbLabel: "开始连接", usbAction: "retry", usbPrimary: true,
                            modeTitle: "USB · 推荐", recheckVisible: true, driverVisible: true, wifiVisible: false,
                            detail: "" }, words: waiting },
                { tag: "discovery summary as the last detail", input: { device: usb, discoveryStatus: "发现 1 台设备" },
                  expect: { detail: "发现 1 台设备" } },
                { tag: "workflow message before control status",
                  input: { device: usb, controlState: { status: "控制状态" }, workflowState: { message: "流程消息" },
                           discoveryStatus: "发现" },
                  expect: { detail: "流程消息" } },
                { tag: "control status before discovery",
                  input: { device: usb, controlState: { status: "控制状态" }, discoveryStatus: "发现" },
                  expect: { detail: "控制状态" } },
                { tag: "usb busy at stage 1",
                  input: { device: usb, controlState: { busy: true, startupStage: 1 }, facts: { busy: true } },
                  expect: { headline: "正在准备 USB 控制…", usbLabel: "准备中…", usbAction: "retry" },
                  words: ["完成", "进行中", "待开始", "待开始", "待开始", "待开始"] },
                { tag: "usb current step not busy",
                  input: { device: usb, controlState: { startupStage: 2 } },
                  expect: { headline: "准备连接 iPhone" },
                  words: ["完成", "完成", "待开始", "待开始", "待开始", "待开始"] },
                { tag: "usb ready", input: { device: usb, controlState: { ready: true, active: true, startupStage: 6 },
                                             facts: { ready: true, active: true } },
                  expect: { headline: "USB 控制已连接", usbLabel: "停止投屏与控制", usbAction: "stop" },
                  words: ["完成", "完成", "完成", "完成", "完成", "完成"] },
                { tag: "usb projection only after an attempt",
                  input: { device: usb, controlState: { startupStage: 2 }, workflowState: { phase: "ProjectionOnly" } },
                  expect: { headline: "无法启用反向控制", usbLabel: "重试控制", usbAction: "retry", startupFailed: true },
                  words: ["完成", "完成", "失败", "待开始", "待开始", "待开始"],
                  marks: ["✓", "✓", "!", "○", "○", "○"] },
                { tag: "usb failed phase", input: { device: usb, controlState: { startupStage: 3 }, workflowState: { phase: "Failed" } },
                  expect: { headline: "无法启用反向控制", usbLabel: "开始连接" },
                  words: ["完成", "完成", "完成", "失败", "待开始", "待开始"] },
                { tag: "projection only never started", input: { device: usb, workflowState: { phase: "ProjectionOnly" } },
                  expect: { headline: "准备连接 iPhone", usbLabel: "重试控制", startupFailed: false }, words: waiting },
                { tag: "touch surface unavailable",
                  input: { device: usb, controlState: { startupStage: 4, setupCode: "touch_surface_unavailable",
                                                        status: "触控面不可用" },
                           workflowState: { message: "流程消息" }, facts: { active: true } },
                  expect: { headline: "无法启用反向控制", detail: "触控面不可用", recheckVisible: false,
                            inspectOnShow: false, usbLabel: "重试控制", usbAction: "retry", driverVisible: true },
                  words: ["完成", "完成", "完成", "完成", "失败", "待开始"] },
                { tag: "touch surface unavailable while busy",
                  input: { device: usb, controlState: { busy: true, startupStage: 4, setupCode: "touch_surface_unavailable" },
                           facts: { busy: true } },
                  expect: { usbLabel: "正在结束…", usbAction: "none", headline: "无法启用反向控制" } },
                { tag: "iOS 16 over USB", input: { device: usb, facts: { iosUnsupported: true } },
                  expect: { headline: "iPhone 版本过低，不提供控制功能", usbLabel: "不支持控制", usbPrimary: false,
                            usbAction: "none" } },
                { tag: "AirPlay mirroring", input: { device: mirroring },
                  expect: { wireless: true, modeTitle: "Wi-Fi 控制", modeHint: "手机与电脑需连接到同一网络",
                            recheckVisible: false, driverVisible: false, usbVisible: false, wifiVisible: true,
                            wifiLabel: "连接 Wi-Fi 控制", wifiEnabled: true, wifiAction: "connect",
                            pairingVisible: false, detail: "点击「连接 Wi-Fi 控制」，自动查找已配对的手机。" } },
                { tag: "AirPlay failed with a setup code",
                  input: { device: mirroring, controlState: { setupCode: "pairing_required", status: "需要配对", startupStage: 3 } },
                  expect: { headline: "Wi-Fi 控制未连接", wifiLabel: "重试 Wi-Fi 连接", pairingVisible: true,
                            wifiEnabled: true, detail: "需要配对" },
                  words: ["完成", "完成", "完成", "失败", "待开始", "待开始"] },
                { tag: "AirPlay not mirroring", input: { device: notMirroring },
                  expect: { wifiLabel: "等待 AirPlay 投屏", wifiEnabled: false, detail: "请先在手机上开始 AirPlay 投屏。",
                            pairingVisible: false } },
                { tag: "AirPlay not mirroring with a status", input: { device: notMirroring, controlState: { status: "等待中" } },
                  expect: { detail: "等待中", wifiEnabled: false } },
                { tag: "AirPlay not mirroring but its bridge runs", input: { device: notMirroring, controlState: { active: true } },
                  expect: { wifiLabel: "取消 Wi-Fi 连接", wifiEnabled: true, wifiAction: "stop" } },
                { tag: "AirPlay busy", input: { device: mirroring, controlState: { busy: true, startupStage: 0 }, facts: { busy: true } },
                  expect: { headline: "正在准备 Wi-Fi 控制…", wifiLabel: "取消 Wi-Fi 连接", wifiAction: "stop", wifiEnabled: true } },
                { tag: "AirPlay ready", input: { device: mirroring, controlState: { ready: true, active: true, startupStage: 6 },
                                                 facts: { ready: true, active: true } },
                  expect: { headline: "Wi-Fi 控制已连接", wifiLabel: "断开 Wi-Fi 控制", wifiAction: "stop", wifiEnabled: true } },
                { tag: "AirPlay too old", input: { device: mirroring,
                                                   controlState: { iosUnsupported: true, setupCode: "ios_version_unsupported",
                                                                   status: "版本过低" },
                                                   facts: { iosUnsupported: true } },
                  expect: { headline: "iPhone 版本过低，不提供控制功能", wifiLabel: "不支持控制", wifiEnabled: false,
                            pairingVisible: false, wirelessFailed: false } },
                { tag: "AirPlay too old with a running bridge",
                  input: { device: mirroring, controlState: { iosUnsupported: true, active: true } },
                  expect: { wifiLabel: "不支持控制", wifiEnabled: false } },
            ]
        }

        function test_rules(data) {
            const view = Rules.derive(data.input)
            for (const field in data.expect)
                compare(view[field], data.expect[field], field)
            if (data.words)
                compare(words(view), data.words)
            if (data.marks)
                compare(marks(view), data.marks)
        }

        function test_pickerText() {
            compare(Rules.pickerText(null, false, false), "请通过 USB 连接 iPhone 或开始 AirPlay 投屏")
            compare(Rules.pickerText(null, false, true), "请选择 iPhone")
            compare(Rules.pickerText({ id: "001", name: "<b>甲</b>" }, false, true), "001 · <b>甲</b>")
            compare(Rules.pickerText({ id: "A01", name: "乙" }, true, true), "A01 · 乙 · Wi-Fi")
        }
    }

    TestCase {
        name: "UsbControlPanel"
        when: windowShown

        function init() {
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.airPlaySender("A01", "仅投屏", "<b>客厅</b> & 手机")])
            devicesBackend.activeId = "001"
            usbControlBackend.fakeStates({})
            usbControlBackend.fakeFacts({})
            usbControlBackend.fakeForget()
            usbWorkflowBackend.fakeStatuses({})
            usbWorkflowBackend.fakeForget()
            usbDriversBackend.fakeForget()
            usbProjectionBackend.fakePeers({})
            setupSpy.clear()
            settle()
        }

        function named(name) { return Probes.named(this, panel, name) }
        // Buttons that have just turned visible get their place at the next polish.
        function settle() { waitForRendering(panel) }

        function test_sizeAndTexts() {
            compare(panel.width, 660)
            compare(panel.height, 680)
            compare(named("headline").text, "准备连接 iPhone")
            compare(named("devicePicker").displayText, "001 · iPhone 001")
            compare(named("usbButton").label, "开始连接")
        }

        function test_usbButton_data() {
            return [
                { tag: "start", facts: {}, calls: ["retry:001"] },
                { tag: "stop while active", facts: { active: true }, calls: ["stop:001"] },
                { tag: "retry while preparing", facts: { busy: true }, calls: ["retry:001"] },
                { tag: "nothing when too old", facts: { iosUnsupported: true }, calls: [] },
            ]
        }

        function test_usbButton(data) {
            usbControlBackend.fakeFacts(data.facts)
            mouseClick(named("usbButton"))
            compare(usbWorkflowBackend.fakeCalls(), data.calls)
        }

        function test_recheckAndDrivers() {
            mouseClick(named("recheckButton"))
            compare(usbControlBackend.fakeCalls(), ["inspect:001"])
            usbControlBackend.fakeFacts({ iosUnsupported: true })
            mouseClick(named("recheckButton"))
            compare(usbControlBackend.fakeCalls(), ["inspect:001"], "no inspection for a phone that is too old")
            mouseClick(named("driverButton"))
            compare(usbDriversBackend.fakeCalls(), ["openManagerFor:" + Phones.usbPhone("001", "").udid])
        }

        // Picking makes the phone active and inspects it, unless its touch surface is missing.
        function test_picking() {
            const picker = named("devicePicker")
            picker.activated(1)
            compare(devicesBackend.activeId, "A01")
            compare(usbControlBackend.fakeCalls(), ["inspect:A01"])
            compare(picker.currentIndex, 1)
            compare(picker.displayText, "A01 · <b>客厅</b> & 手机 · Wi-Fi")
            usbControlBackend.fakeStates({ "001": { setupCode: "touch_surface_unavailable", startupStage: 4 } })
            picker.activated(0)
            compare(devicesBackend.activeId, "001")
            compare(usbControlBackend.fakeCalls(), ["inspect:A01"])
        }

        function test_wifiButtonPassesThePeer_data() {
            return [
                { tag: "peer found", peers: { "A01": "192.168.1.23" }, call: "connectWirelessProjection:A01,192.168.1.23" },
                { tag: "no peer", peers: {}, call: "connectWirelessProjection:A01," },
            ]
        }

        function test_wifiButtonPassesThePeer(data) {
            devicesBackend.activeId = "A01"
            usbProjectionBackend.fakePeers(data.peers)
            settle()
            const button = named("wifiButton")
            verify(button.visible)
            verify(!named("usbButton").visible)
            verify(!named("recheckButton").visible)
            verify(!named("driverButton").visible)
            compare(button.label, "连接 Wi-Fi 控制")
            mouseClick(button)
            compare(usbControlBackend.fakeCalls(), [data.call])
        }

        function test_wifiStopAndDisabled() {
            devicesBackend.activeId = "A01"
            usbControlBackend.fakeStates({ "A01": { busy: true, startupStage: 1 } })
            settle()
            mouseClick(named("wifiButton"))
            compare(usbControlBackend.fakeCalls(), ["stopFor:A01"])
            usbControlBackend.fakeForget()
            usbControlBackend.fakeStates({ "A01": { iosUnsupported: true } })
            const button = named("wifiButton")
            verify(!button.enabled)
            compare(button.opacity, 0.55)
            verify(!button.primary)
            mouseClick(button)
            compare(usbControlBackend.fakeCalls(), [])
        }

        function test_pairingAfterFailure() {
            devicesBackend.activeId = "A01"
            verify(!named("pairingButton").visible)
            usbControlBackend.fakeStates({ "A01": { setupCode: "pairing_required", startupStage: 3 } })
            compare(named("headline").text, "Wi-Fi 控制未连接")
            verify(named("pairingButton").visible)
            settle()
            mouseClick(named("pairingButton"))
            compare(setupSpy.count, 1)
            compare(setupSpy.signalArguments[0][0], "A01")
        }

        function test_failedRowLooksFailed() {
            usbControlBackend.fakeStates({ "001": { startupStage: 2 } })
            usbWorkflowBackend.fakeStatuses({ "001": { phase: "ProjectionOnly", message: "仅投屏" } })
            const list = named("stepList")
            const marks = []
            for (let i = 0; i < 6; ++i)
                marks.push(list.itemAtIndex(i).step.mark)
            compare(marks, ["✓", "✓", "!", "○", "○", "○"])
            const failedRow = list.itemAtIndex(2)
            compare(String(failedRow.border.color), "#c34545")
            compare(String(failedRow.markColor), "#c34545")
            compare(String(list.itemAtIndex(0).markColor), "#25a65e")
        }

        // Device names come from the phones: markup in them shows as written.
        function test_namesArePlainText() {
            const picker = named("devicePicker")
            picker.popup.open()
            tryVerify(() => picker.popup.opened, 2000, "the picker list opened")
            const rows = []
            const collect = item => {
                if (item.objectName === "pickerRowText")
                    rows.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(picker.popup.contentItem)
            verify(rows.length >= 2, "two picker rows, not " + rows.length)
            const texts = rows.map(row => row.text)
            verify(texts.indexOf("<b>客厅</b> & 手机") >= 0, texts)
            for (const row of rows)
                compare(row.textFormat, Text.PlainText)
            picker.popup.close()
        }
    }
}
