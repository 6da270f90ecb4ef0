import QtQuick
import QtTest
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

TestCase {
    id: testCase
    name: "WirelessSetup"
    when: windowShown

    property var app: null
    property var setup: null

    function initTestCase() {
        const component = Qt.createComponent("qrc:/qt/qml/Tavrin_iPhone/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        setup = Probes.named(testCase, app.contentItem.parent, "wirelessSetup")
    }
    function cleanupTestCase() {
        app.destroy()
    }

    function init() {
        usbControlBackend.fakeStates({})
        usbControlBackend.fakeReset()
        const usb = Phones.usbPhone("001", "可控制")
        usb.udid = "00008101-000A1D2E3F4A5B6C"
        const marked = Phones.airPlayPhone("002", "<b>客厅</b>")
        testBed.setDevices([usb, marked, Phones.airPlayPhone("003", "卧室")])
        setup.close()
        tryCompare(setup, "visible", false, 2000, "the pairing dialog is closed")
    }

    function part(name) { return Probes.named(testCase, setup.contentItem, name) }
    function open(id) {
        setup.showFor(id)
        tryCompare(setup, "opened", true, 2000, "the pairing dialog opens")
    }

    function test_titleAndPickerShowNamesLiterally() {
        open("002")
        const title = setup.header
        compare(title.objectName, "wirelessSetupTitle")
        compare(title.text, "手动配对 Wi-Fi 控制 · <b>客厅</b>")
        compare(title.textFormat, Text.PlainText)
        compare(setup.width, 510)
        const picker = part("usbPhonePicker")
        compare(picker.displayText, "从已连接的 USB 设备选择（可选）")
        compare(picker.count, 1)
        compare(setup.usbPhones[0].text, "001 · iPhone 001 · 4A5B6C")
        picker.activated(0)
        compare(part("phoneUdid").text, "00008101-000A1D2E3F4A5B6C")
        compare(picker.displayText, "001 · iPhone 001 · 4A5B6C")
    }

    function test_connect_data() {
        return [
            { tag: "blank UDID", typed: "   ", accepts: true, calls: [],
              message: "请先输入正在投屏的 iPhone 的 UDID，或从下拉列表选择同一台手机。" },
            { tag: "malformed UDID", typed: "12345", accepts: false, calls: ["002|12345|"],
              message: "请确认 UDID 格式正确且该 iPhone 仍在投屏。" },
            { tag: "accepted with Wi-Fi sync", typed: " 00008101-000A1D2E3F4A5B6C", wifi: true, accepts: true,
              calls: ["002| 00008101-000A1D2E3F4A5B6C|wifi"], message: "" }
        ]
    }
    function test_connect(data) {
        open("002")
        part("phoneUdid").text = data.typed
        part("enableWifi").checked = data.wifi === true
        usbControlBackend.fakeConfigureAccepts(data.accepts)
        mouseClick(part("connectWireless"))
        compare(usbControlBackend.fakeConfigured(), data.calls)
        compare(setup.validation, data.message)
        compare(part("wirelessSetupMessage").visible, data.message !== "")
        if (data.tag === "blank UDID")
            verify(part("phoneUdid").activeFocus, "the UDID field takes the focus")
    }

    function test_controlStateDrivesTheDialog() {
        open("002")
        verify(!part("stopWireless").visible)
        usbControlBackend.fakeStates({ "002": { busy: true, status: "正在连接无线控制…" } })
        compare(part("wirelessSetupMessage").text, "正在连接无线控制…")
        verify(part("stopWireless").visible)
        verify(!part("connectWireless").enabled && !part("phoneUdid").enabled
               && !part("enableWifi").enabled && !part("usbPhonePicker").enabled)
        mouseClick(part("stopWireless"))
        compare(usbControlBackend.fakeStopped(), ["002"])
        verify(setup.visible, "the dialog stays open")
        usbControlBackend.fakeStates({ "002": { active: true, ready: true, status: "无线控制已就绪" } })
        verify(part("stopWireless").visible)
        usbControlBackend.fakeStates({})
        verify(!part("stopWireless").visible)
        verify(part("connectWireless").enabled)
        verify(!part("wirelessSetupMessage").visible)
    }

    function test_showForKeepsOrResets() {
        open("002")
        part("phoneUdid").text = "typed"
        part("enableWifi").checked = true
        setup.validation = "请确认 UDID 格式正确且该 iPhone 仍在投屏。"
        setup.showFor("002")
        compare(part("phoneUdid").text, "typed")
        verify(part("enableWifi").checked)
        setup.showFor("003")
        compare(setup.targetId, "003")
        compare(part("phoneUdid").text, "")
        verify(!part("enableWifi").checked)
        compare(setup.validation, "")
        compare(part("usbPhonePicker").displayText, "从已连接的 USB 设备选择（可选）")
    }

    function test_senderLeavingCloses() {
        open("003")
        testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.airPlayPhone("002", "客厅")])
        tryCompare(setup, "visible", false, 2000, "the dialog closes when its phone leaves")
    }

    function test_escapeCloses() {
        open("002")
        keyClick(Qt.Key_Escape)
        tryCompare(setup, "visible", false, 2000, "Escape closes the dialog")
    }

    function test_closeKeepsControl() {
        open("002")
        usbControlBackend.fakeStates({ "002": { busy: true } })
        mouseClick(part("closeWirelessSetup"))
        tryCompare(setup, "visible", false, 2000, "关闭 closes the dialog")
        compare(usbControlBackend.fakeStopped(), [])
    }
}
