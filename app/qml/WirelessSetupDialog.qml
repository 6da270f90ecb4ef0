import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavrin_iPhone

// Manual Wi-Fi control pairing for an AirPlay phone: the operator gives the UDID of the same
// iPhone (typed, or picked from the USB phones) and phone control connects over the network.
// The dialog only asks; progress and failures come back as the phone's control status.
Dialog {
    id: dialog

    required property var ui
    property string targetId: ""
    property string validation: ""
    // The control state of the phone, live; an empty map while it has none.
    readonly property var state: {
        const states = ui.control ? ui.control.states : undefined
        return states && states[targetId] ? states[targetId] : ({})
    }
    readonly property bool controlBusy: state.busy === true || state.active === true
    // Read through the device list so the title follows renames and removals.
    readonly property var targetRecord: {
        const list = ui.devices.devices
        return list !== undefined ? ui.devices.deviceById(targetId) : ({})
    }
    readonly property string statusLine: validation !== "" ? validation
                                                           : (state.status !== undefined ? String(state.status) : "")
    // The USB phones with a serial, as picker entries.
    readonly property var usbPhones: {
        const entries = []
        const list = ui.devices.devices || []
        for (let i = 0; i < list.length; ++i) {
            const record = list[i]
            const udid = record.udid !== undefined ? String(record.udid) : ""
            if (record.source !== "USB" || udid === "")
                continue
            entries.push({ text: String(record.id) + " · " + String(record.name) + " · "
                                 + (udid.length > 6 ? udid.slice(-6) : udid),
                           udid: udid })
        }
        return entries
    }
    property string pickedUdid: ""

    function showFor(id) {
        if (visible && targetId === id)
            return
        targetId = id
        validation = ""
        pickedUdid = ""
        usbPhonePicker.currentIndex = -1
        phoneUdid.text = ""
        enableWifi.checked = false
        open()
    }

    function connectWireless() {
        if (phoneUdid.text.trim() === "") {
            validation = "请先输入正在投屏的 iPhone 的 UDID，或从下拉列表选择同一台手机。"
            phoneUdid.forceActiveFocus()
            return
        }
        if (ui.control.configureWireless(targetId, phoneUdid.text, enableWifi.checked))
            validation = ""
        else
            validation = "请确认 UDID 格式正确且该 iPhone 仍在投屏。"
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 510
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "手动配对 Wi-Fi 控制 · " + (targetRecord && targetRecord.name ? String(targetRecord.name) : "iPhone")

    palette.window: ui.surface
    palette.windowText: ui.ink
    palette.text: ui.ink
    palette.base: ui.surface2
    palette.button: ui.surface2
    palette.buttonText: ui.ink
    palette.placeholderText: ui.muted

    background: Rectangle {
        color: dialog.ui.surface
        border.width: 1
        border.color: dialog.ui.line
    }
    // The style's header, with the phone's name as plain text.
    header: Label {
        objectName: "wirelessSetupTitle"
        text: dialog.title
        textFormat: Text.PlainText
        color: dialog.ui.ink
        elide: Text.ElideRight
        padding: 12
        font.bold: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: "如果这台 iPhone 以前在这台电脑上用过 Wi-Fi 控制，可输入它的设备识别码（UDID）直接连接。手机和电脑需在同一网络。"
            wrapMode: Text.Wrap
            color: dialog.ui.ink
        }
        ComboBox {
            id: usbPhonePicker
            objectName: "usbPhonePicker"
            Layout.fillWidth: true
            enabled: !dialog.controlBusy
            model: dialog.usbPhones
            textRole: "text"
            valueRole: "udid"
            currentIndex: -1
            displayText: {
                for (let i = 0; i < dialog.usbPhones.length; ++i) {
                    if (dialog.usbPhones[i].udid === dialog.pickedUdid)
                        return dialog.usbPhones[i].text
                }
                return "从已连接的 USB 设备选择（可选）"
            }
            contentItem: Text {
                leftPadding: 10
                text: usbPhonePicker.displayText
                textFormat: Text.PlainText
                color: dialog.ui.ink
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            delegate: PlainItemDelegate {
                required property var modelData
                required property int index
                ui: dialog.ui
                width: usbPhonePicker.width
                text: modelData.text
                highlighted: usbPhonePicker.highlightedIndex === index
            }
            onActivated: function(index) {
                dialog.pickedUdid = dialog.usbPhones[index].udid
                phoneUdid.text = dialog.pickedUdid
            }
        }
        TextField {
            id: phoneUdid
            objectName: "phoneUdid"
            Layout.fillWidth: true
            enabled: !dialog.controlBusy
            placeholderText: "输入同一台 iPhone 的 UDID"
            color: dialog.ui.ink
        }
        CheckBox {
            id: enableWifi
            objectName: "enableWifi"
            enabled: !dialog.controlBusy
            text: "可选：通过 USB 启用 Wi-Fi 同步"
        }
        Label {
            objectName: "wirelessSetupMessage"
            Layout.fillWidth: true
            visible: dialog.statusLine !== ""
            text: dialog.statusLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.ui.ink
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Button {
                objectName: "connectWireless"
                text: "连接无线控制"
                enabled: !dialog.controlBusy
                onClicked: dialog.connectWireless()
            }
            Button {
                objectName: "stopWireless"
                text: "断开控制"
                visible: dialog.controlBusy
                onClicked: dialog.ui.control.stopFor(dialog.targetId)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "closeWirelessSetup"
                text: "关闭"
                onClicked: dialog.close()
            }
        }
    }

    Connections {
        target: dialog.ui.devices
        function onDevicesChanged() {
            if (dialog.visible && !dialog.ui.devices.deviceById(dialog.targetId).id)
                dialog.close()
        }
    }
}
