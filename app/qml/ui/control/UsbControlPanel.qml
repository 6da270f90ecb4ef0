import QtQuick
import QtQuick.Layouts
import "UsbControlRules.js" as Rules
import Tavrin_iPhone

// The panel of the key "connect": how far reverse control of the active phone has come, and the
// actions that start, retry or stop it, over USB through the connection workflow or over Wi-Fi
// for a phone that mirrors by AirPlay. Everything shown is derived from the back ends.
Rectangle {
    id: panel

    required property var ui

    readonly property var devices: ui.devices
    readonly property var control: ui.control
    readonly property string targetId: devices && devices.activeId !== undefined ? String(devices.activeId) : ""
    readonly property var deviceList: devices && devices.devices ? devices.devices : []
    readonly property var targetDevice: {
        for (let i = 0; i < deviceList.length; ++i) {
            if (String(deviceList[i].id) === targetId)
                return deviceList[i]
        }
        return ({})
    }
    readonly property int targetIndex: {
        for (let i = 0; i < deviceList.length; ++i) {
            if (targetId !== "" && String(deviceList[i].id) === targetId)
                return i
        }
        return -1
    }
    function controlStateOf(id) {
        const states = control ? control.states : undefined
        return states && states[id] ? states[id] : ({})
    }
    readonly property var view: Rules.derive({
        device: targetDevice,
        controlState: controlStateOf(targetId),
        workflowState: ui.workflow && ui.workflow.statuses && ui.workflow.statuses[targetId]
                       ? ui.workflow.statuses[targetId] : ({}),
        facts: control ? { iosUnsupported: control.iosUnsupported === true, ready: control.ready === true,
                           busy: control.busy === true, active: control.active === true } : ({}),
        discoveryStatus: ui.usbDiscovery ? ui.usbDiscovery.status : ""
    })

    signal wirelessSetupRequested(string deviceId)

    width: parent ? Math.min(660, parent.width - 48) : 660
    height: parent ? Math.min(680, parent.height - 48) : 680
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    // Each showing scans for phones and re-checks the target's control.
    onVisibleChanged: {
        if (!visible)
            return
        if (ui.usbDiscovery)
            ui.usbDiscovery.refresh()
        if (targetId !== "" && view.inspectOnShow && control)
            control.inspect(targetId)
    }

    function pick(id) {
        if (id === "")
            return
        devices.activeId = id
        if (String(controlStateOf(id).setupCode) !== "touch_surface_unavailable")
            control.inspect(id)
    }

    function pressWifi() {
        if (!view.wifiEnabled)
            return
        if (view.wifiAction === "stop")
            control.stopFor(targetId)
        else
            control.connectWirelessProjection(targetId, String(ui.projection.wirelessControlPeer(targetId) || ""))
    }

    function pressUsb() {
        if (view.usbAction === "stop")
            ui.workflow.stop(targetId)
        else if (view.usbAction === "retry")
            ui.workflow.retry(targetId)
    }

    function openDriverManager() {
        const record = devices.deviceById(targetId)
        ui.usbDrivers.openManagerFor(record && record.udid !== undefined ? String(record.udid) : "")
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    Layout.fillWidth: true
                    text: "反向控制"
                    textFormat: Text.PlainText
                    color: panel.ui.ink
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Text {
                    text: "iPhone · USB / Wi-Fi 控制"
                    textFormat: Text.PlainText
                    color: panel.ui.muted
                    font.pixelSize: 11
                }
            }
            UiButton {
                objectName: "controlCross"
                Layout.alignment: Qt.AlignTop
                ui: panel.ui
                label: "✕"
                onTriggered: panel.ui.panels.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: panel.ui.line
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Text {
                objectName: "modeTitle"
                text: panel.view.modeTitle
                textFormat: Text.PlainText
                color: panel.ui.blue
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "modeHint"
                Layout.fillWidth: true
                text: panel.view.modeHint
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WordWrap
                color: panel.ui.muted
                font.pixelSize: 11
            }
        }

        Text {
            text: "连接的 iPhone"
            textFormat: Text.PlainText
            color: panel.ui.muted
            font.pixelSize: 12
        }

        DevicePicker {
            id: picker
            objectName: "devicePicker"
            Layout.fillWidth: true
            ui: panel.ui
            model: panel.deviceList
            closedText: Rules.pickerText(panel.targetIndex >= 0 ? panel.targetDevice : null,
                                         panel.view.wireless, panel.deviceList.length > 0)
            onActivated: index => panel.pick(String(panel.deviceList[index].id))
        }
        // The picker follows the active phone, also after a pick the model did not take.
        Binding {
            target: picker
            property: "currentIndex"
            value: panel.targetIndex
        }

        Rectangle {
            objectName: "statusBox"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(94, statusColumn.implicitHeight + 32)
            radius: 11
            color: panel.ui.surface2
            border.width: 1
            border.color: panel.ui.line

            ColumnLayout {
                id: statusColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 7

                Text {
                    objectName: "headline"
                    Layout.fillWidth: true
                    text: panel.view.headline
                    textFormat: Text.PlainText
                    color: panel.ui.ink
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "detail"
                    Layout.fillWidth: true
                    text: panel.view.detail
                    textFormat: Text.PlainText
                    color: panel.ui.muted
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                }
            }
        }

        Text {
            text: "控制准备进度"
            textFormat: Text.PlainText
            color: panel.ui.ink
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 11
            color: panel.ui.surface2
            clip: true

            ListView {
                objectName: "stepList"
                anchors.fill: parent
                anchors.margins: 8
                spacing: 6
                interactive: contentHeight > height
                model: panel.view.rows
                delegate: ControlStepRow {
                    required property var modelData
                    width: ListView.view.width
                    ui: panel.ui
                    step: modelData
                }
            }
        }

        // Two positioners rather than one layout: they place again whenever a button shows or
        // hides, also while the panel itself was hidden.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 32

            Row {
                anchors.left: parent.left
                spacing: 8

                UiButton {
                    objectName: "recheckButton"
                    ui: panel.ui
                    label: "重新检查"
                    visible: panel.view.recheckVisible
                    onTriggered: {
                        if (!panel.control.iosUnsupported)
                            panel.control.inspect(panel.targetId)
                    }
                }
                UiButton {
                    objectName: "driverButton"
                    ui: panel.ui
                    label: "打开驱动管理"
                    visible: panel.view.driverVisible
                    onTriggered: panel.openDriverManager()
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8

                UiButton {
                    objectName: "pairingButton"
                    ui: panel.ui
                    label: "手动配对"
                    visible: panel.view.pairingVisible
                    onTriggered: panel.wirelessSetupRequested(panel.targetId)
                }
                UiButton {
                    objectName: "wifiButton"
                    ui: panel.ui
                    label: panel.view.wifiLabel
                    visible: panel.view.wifiVisible
                    enabled: panel.view.wifiEnabled
                    primary: panel.view.wifiEnabled
                    opacity: enabled ? 1 : 0.55
                    onTriggered: panel.pressWifi()
                }
                UiButton {
                    objectName: "usbButton"
                    ui: panel.ui
                    label: panel.view.usbLabel
                    visible: panel.view.usbVisible
                    primary: panel.view.usbPrimary
                    onTriggered: panel.pressUsb()
                }
            }
        }
    }
}
