import QtQuick
import Tavrin_iPhone
import "../support/Phones.js" as Phones

// The panel host over a stand-in workbench, in one of the scenes below; each change of the open
// key is printed, so the desktop run can tell what a key press or click did.
Window {
    id: app
    title: "面板宿主"
    width: 1280
    height: 820
    visible: true
    color: appContext.bg

    UiContext { id: appContext }

    // The workbench behind the veil: a few cards, so the dimming shows.
    Grid {
        x: 24
        y: 24
        columns: 5
        spacing: 16
        Repeater {
            model: 10
            Rectangle {
                width: 220
                height: 360
                radius: 14
                color: appContext.surface
                border.color: appContext.line
                Text {
                    anchors.centerIn: parent
                    text: "iPhone " + (index + 1)
                    color: appContext.ink
                    font.pixelSize: 14
                }
            }
        }
    }

    PanelDialog {
        id: host
        ui: appContext
        anchors.fill: parent
        onWirelessSetupRequested: deviceId => print("wirelessSetupRequested " + deviceId)
    }

    Connections {
        target: panelsBackend
        function onCurrentPanelChanged() { print("panel=" + panelsBackend.currentPanel) }
    }

    readonly property var ready: ({ ready: true, active: true, textSupported: true, startupStage: 6 })

    Component.onCompleted: {
        const scene = String(hostScene)
        if (Qt.application.arguments.indexOf("dark") >= 0)
            settingsBackend.darkMode = true
        const usb = [Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制"), Phones.usbPhone("003", "仅投屏")]
        if (scene === "placeholder") {
            testBed.setDevices(usb)
            devicesBackend.setSelection(["001", "002", "003"])
            panelsBackend.open("sort")
        } else if (scene === "connect-empty") {
            testBed.setDevices([])
            panelsBackend.open("connect")
        } else if (scene === "connect-busy") {
            testBed.setDevices(usb)
            devicesBackend.activeId = "001"
            usbControlBackend.fakeStates({ "001": { busy: true, startupStage: 2, status: "正在准备设备支持文件…" } })
            usbControlBackend.fakeFacts({ busy: true })
            panelsBackend.open("connect")
        } else if (scene === "connect-ready") {
            testBed.setDevices(usb)
            devicesBackend.activeId = "001"
            usbControlBackend.fakeStates({ "001": ready })
            usbControlBackend.fakeFacts({ ready: true, active: true })
            usbWorkflowBackend.fakeStatuses({ "001": { phase: "Ready", message: "USB 控制已连接" } })
            panelsBackend.open("connect")
        } else if (scene === "connect-failed") {
            testBed.setDevices(usb)
            devicesBackend.activeId = "001"
            usbControlBackend.fakeStates({ "001": { startupStage: 4, setupCode: "touch_surface_unavailable",
                                                    status: "手机未提供触控面，无法初始化控制服务。" } })
            panelsBackend.open("connect")
        } else if (scene === "connect-wifi-failed") {
            testBed.setDevices([Phones.airPlaySender("A01", "仅投屏", "<b>客厅</b> 的 iPhone")])
            devicesBackend.activeId = "A01"
            usbControlBackend.fakeStates({ "A01": { startupStage: 3, setupCode: "pairing_required",
                                                    status: "未找到已配对的手机，请手动配对。" } })
            panelsBackend.open("connect")
        } else if (scene.startsWith("tool-")) {
            toolScene(scene, usb)
        } else if (scene === "text-idle" || scene === "text-sent") {
            testBed.setDevices(usb)
            devicesBackend.setSelection(["001", "002", "003"])
            usbControlBackend.fakeStates({ "001": ready, "002": ready })
            panelsBackend.open("text")
            if (scene === "text-sent") {
                const dialog = findTextDialog(host)
                dialog.text = "你好，世界😀"
                usbControlBackend.fakeRefuseText(["002"])
                dialog.send()
                const sent = usbControlBackend.fakeTexts()
                usbControlBackend.fakeAnswer("001", sent[0].requestId, true, "OK")
            }
        }
    }

    // The tool panels over the real screenshot, window-management and device-actions controllers.
    function toolScene(scene, usb) {
        testBed.setDevices(usb.concat([Phones.usbPhone("<b>004</b>", "连接中断")]))
        testBed.setFrame("001", 390, 844, "#3a6ea5")
        testBed.setStreaming("001", true)
        testBed.setStreaming("003", true)
        if (scene === "tool-capture") {
            devicesBackend.setSelection(["001", "003", "<b>004</b>"])
            screenshotBackend.directory = testBed.workingFolder() + "/截图/一个很长的保存目录名称用来展示中间省略的效果/phones"
            panelsBackend.open("capture")
            screenshotBackend.captureSelected()
        } else if (scene === "tool-window") {
            windowManagementBackend.openWindow("001")
            windowManagementBackend.alwaysOnTop = true
            panelsBackend.open("window")
        } else if (scene === "tool-actions") {
            devicesBackend.setSelection(["001", "002", "003"])
            testBed.setControlReady("001", true)
            testBed.setControlReady("002", true)
            panelsBackend.open("actions")
            deviceActionsBackend.execute("volumeUp")
        }
    }

    function findTextDialog(item) {
        if (item.objectName === "textInputDialog")
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findTextDialog(item.children[i])
            if (found)
                return found
        }
        return null
    }
}
