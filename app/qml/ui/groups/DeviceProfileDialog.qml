import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "profiles": one phone's display name and its source preferences, kept by
// the profile store for this PC only; the phone's id, UDID, iOS version and state beside them
// for reference. Saving does not switch the current connection, as the note says.
Rectangle {
    id: dialog

    required property var ui

    property string deviceId: ""
    property string saveError: ""
    // Looked up again on every load and whenever the device list changes, so the information box
    // follows the phone's record while the dialog is open.
    readonly property var device: {
        const list = deviceList
        void list
        const record = deviceId !== "" && ui.devices ? ui.devices.deviceById(deviceId) : undefined
        return record ? record : ({})
    }
    readonly property var deviceList: ui.devices && ui.devices.devices ? ui.devices.devices : []
    readonly property var projectionOptions: [{ text: "USB", value: "usb" }, { text: "AirPlay", value: "airplay" }]
    readonly property var controlOptions: [{ text: "USB", value: "usb" }, { text: "无线直接控制", value: "wireless" },
                                           { text: "蓝牙HID", value: "ble" }]

    width: parent ? Math.min(580, parent.width - 36) : 580
    height: parent ? Math.min(580, parent.height - 36) : 580
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    onVisibleChanged: {
        if (visible)
            loadTurn.start()
    }

    // "The next turn of the event loop": what was signalled in this turn has settled by then.
    Timer { id: loadTurn; interval: 0; onTriggered: dialog.load(dialog.ui.devices ? String(dialog.ui.devices.activeId || "") : "") }
    Timer { id: pickerTurn; interval: 0; onTriggered: devicePicker.currentIndex = dialog.indexOfDevice(dialog.deviceId) }

    function indexOfDevice(id) {
        for (let i = 0; i < deviceList.length; ++i) {
            if (String(deviceList[i].id) === id)
                return i
        }
        return -1
    }

    function indexOfOption(options, value) {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return i
        }
        return -1
    }

    function load(deviceIdToShow) {
        const wanted = String(deviceIdToShow || "")
        deviceId = wanted !== "" ? wanted : (deviceList.length > 0 ? String(deviceList[0].id) : "")
        devicePicker.currentIndex = indexOfDevice(deviceId)
        const profile = ui.profiles ? ui.profiles.profileFor(deviceId) : ({})
        aliasField.text = profile.alias !== undefined ? String(profile.alias) : ""
        projectionPicker.currentIndex = indexOfOption(projectionOptions,
            profile.projectionSource !== undefined ? String(profile.projectionSource) : "usb")
        controlPicker.currentIndex = indexOfOption(controlOptions,
            profile.controlSource !== undefined ? String(profile.controlSource) : "usb")
        saveError = ""
    }

    function save() {
        const projection = projectionPicker.currentIndex >= 0 ? projectionOptions[projectionPicker.currentIndex].value : ""
        const control = controlPicker.currentIndex >= 0 ? controlOptions[controlPicker.currentIndex].value : ""
        const result = String(ui.profiles.save(deviceId, aliasField.text, projection, control) || "")
        saveError = result
        if (result === "")
            ui.panels.close()
    }

    // Clicks inside the dialog never reach the host's veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.topMargin: 17
            Layout.bottomMargin: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    text: "设备档案"
                    color: dialog.ui.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: "修改电脑端显示名，管理同一设备的来源绑定。"
                    color: dialog.ui.muted
                    font.pixelSize: 11
                }
            }
            UiButton {
                objectName: "profileDialogClose"
                ui: dialog.ui
                label: "\u2715"
                implicitWidth: 32
                Layout.alignment: Qt.AlignTop
                onTriggered: dialog.ui.panels.close()
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: dialog.ui.line }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 10

            Text { text: "设备"; color: dialog.ui.muted; font.pixelSize: 12 }
            ProfileComboBox {
                id: devicePicker
                objectName: "devicePicker"
                ui: dialog.ui
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                model: dialog.deviceList
                valueRole: "id"
                displayText: currentIndex >= 0 && currentIndex < dialog.deviceList.length
                             ? String(dialog.deviceList[currentIndex].id) + " · " + String(dialog.deviceList[currentIndex].name || "")
                             : "请选择设备"
                onActivated: index => dialog.load(String(dialog.deviceList[index].id))
                // After a rebuild of the list the picker stays on the phone it saves for.
                onModelChanged: pickerTurn.start()

                delegate: ItemDelegate {
                    id: deviceRow

                    required property var modelData
                    required property int index

                    width: devicePicker.width - 8
                    leftPadding: 8
                    highlighted: devicePicker.highlightedIndex === index
                    // The style's highlight is light in both themes: the theme's own keeps the
                    // ink readable in the dark one.
                    background: Rectangle {
                        radius: 6
                        color: deviceRow.highlighted ? dialog.ui.surface2 : dialog.ui.surface
                    }
                    contentItem: Text {
                        objectName: "pickerRowText"
                        text: String(deviceRow.modelData.id) + " · " + String(deviceRow.modelData.name || "")
                        textFormat: Text.PlainText
                        color: dialog.ui.ink
                        font.pixelSize: 12
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }

            Text {
                Layout.topMargin: 4
                text: "显示名称"
                color: dialog.ui.muted
                font.pixelSize: 12
            }
            WholeCharacterField {
                id: aliasField
                objectName: "aliasField"
                ui: dialog.ui
                limit: 32
                Layout.fillWidth: true
                Layout.preferredHeight: 32
            }

            Rectangle {
                objectName: "profileInformation"
                Layout.topMargin: 8
                Layout.fillWidth: true
                Layout.preferredHeight: 132
                radius: 10
                color: dialog.ui.surface
                border.width: 1
                border.color: dialog.ui.line

                Column {
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10

                    Repeater {
                        model: [
                            { key: "id", label: "设备编号：", fallback: "\u2014" },
                            { key: "udid", label: "UDID：", fallback: "未获取" },
                            { key: "osVersion", label: "iOS：", fallback: "未获取" },
                            { key: "state", label: "连接状态：", fallback: "未连接" }
                        ]
                        delegate: Text {
                            required property var modelData
                            objectName: "profileLine_" + modelData.key
                            width: parent.width
                            text: {
                                const value = dialog.device[modelData.key]
                                return modelData.label + (value !== undefined && String(value) !== "" ? String(value) : modelData.fallback)
                            }
                            textFormat: Text.PlainText
                            color: dialog.ui.muted
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Text {
                Layout.topMargin: 7
                text: "来源绑定"
                color: dialog.ui.muted
                font.pixelSize: 12
            }
            RowLayout {
                Layout.topMargin: 10
                Layout.fillWidth: true
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 7
                    Text { text: "投屏来源"; color: dialog.ui.muted; font.pixelSize: 12 }
                    ProfileComboBox {
                        id: projectionPicker
                        objectName: "projectionPicker"
                        ui: dialog.ui
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        model: dialog.projectionOptions
                        textRole: "text"
                        valueRole: "value"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 7
                    Text { text: "控制来源"; color: dialog.ui.muted; font.pixelSize: 12 }
                    ProfileComboBox {
                        id: controlPicker
                        objectName: "controlPicker"
                        ui: dialog.ui
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        model: dialog.controlOptions
                        textRole: "text"
                        valueRole: "value"
                    }
                }
            }

            Text {
                objectName: "profileNote"
                Layout.fillWidth: true
                text: dialog.saveError !== "" ? dialog.saveError : "来源绑定保存为本机档案偏好，当前连接不会立即切换。"
                textFormat: Text.PlainText
                color: dialog.saveError !== "" ? "#c44b42" : dialog.ui.muted
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
            Item { Layout.fillHeight: true }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: dialog.ui.line }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 66
            UiButton {
                objectName: "profileSave"
                ui: dialog.ui
                anchors.right: parent.right
                anchors.rightMargin: 32
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 20
                label: "保存档案"
                primary: true
                enabled: dialog.deviceId !== ""
                onTriggered: dialog.save()
            }
        }
    }
}
