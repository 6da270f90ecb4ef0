import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "api": the local HTTP automation interface. Every choice goes to the
// controller at once; the listener starts, moves or stops only on "保存配置". The key field is
// masked until "显示", and a masked field gives nothing to select or copy.
Rectangle {
    id: panel

    required property var ui

    readonly property var api: ui.localApi
    readonly property color switchOn: ui.darkMode ? "#30d158" : "#28b45a"
    // The one state of the panel, kept for the whole run.
    property bool keyMasked: true

    width: parent ? Math.min(600, parent.width - 48) : 600
    height: parent ? Math.min(570, parent.height - 48) : 570
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    function flag(name) { return panel.api ? panel.api[name] === true : false }
    function number(name) { return panel.api && panel.api[name] !== undefined ? String(panel.api[name]) : "" }

    // Clicks inside the panel never reach the host's veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    // A field typed out of range is never written; the next change the controller reports shows
    // its stored value again.
    Connections {
        target: panel.api
        function onChanged() {
            portField.text = panel.number("port")
            leaseField.text = panel.number("leaseSeconds")
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: panel.ui
            title: "本地API"
            subtitle: "本机 HTTP 自动化接口；修改后保存配置生效。"
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 20
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    Text {
                        Layout.fillWidth: true
                        text: "启用本地API"
                        color: panel.ui.ink
                        font.pixelSize: 13
                    }
                    Text {
                        objectName: "apiListenerState"
                        text: panel.flag("running") ? "正在监听" : "已停止"
                        color: panel.ui.muted
                        font.pixelSize: 11
                    }
                    UiSwitch {
                        objectName: "apiEnabledSwitch"
                        trackWidth: 32
                        trackHeight: 19
                        onColor: panel.switchOn
                        checked: panel.flag("enabled")
                        onToggled: panel.api.enabled = !panel.flag("enabled")
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: panel.ui.line }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text { text: "监听地址"; color: panel.ui.muted; font.pixelSize: 11 }
                    WholeCharacterField {
                        objectName: "apiHostField"
                        ui: panel.ui
                        Layout.fillWidth: true
                        readOnly: true
                        text: panel.api ? String(panel.api.host) : ""
                    }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 10
                    // Both columns equally wide, whatever their captions' lengths.
                    Text { Layout.preferredWidth: 1; Layout.fillWidth: true; text: "端口"; color: panel.ui.muted; font.pixelSize: 11 }
                    Text { Layout.preferredWidth: 1; Layout.fillWidth: true; text: "控制租约（秒）"; color: panel.ui.muted; font.pixelSize: 11 }
                    WholeCharacterField {
                        id: portField
                        Layout.preferredWidth: 1
                        objectName: "apiPortField"
                        ui: panel.ui
                        Layout.fillWidth: true
                        validator: IntValidator { bottom: 1024; top: 65535 }
                        text: panel.number("port")
                        onEditingFinished: {
                            if (acceptableInput)
                                panel.api.port = parseInt(text, 10)
                        }
                    }
                    WholeCharacterField {
                        id: leaseField
                        Layout.preferredWidth: 1
                        objectName: "apiLeaseField"
                        ui: panel.ui
                        Layout.fillWidth: true
                        validator: IntValidator { bottom: 5; top: 300 }
                        text: panel.number("leaseSeconds")
                        onEditingFinished: {
                            if (acceptableInput)
                                panel.api.leaseSeconds = parseInt(text, 10)
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text { text: "API Key"; color: panel.ui.muted; font.pixelSize: 11 }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        WholeCharacterField {
                            objectName: "apiKeyField"
                            ui: panel.ui
                            Layout.fillWidth: true
                            readOnly: true
                            limit: 256
                            // Password mode hands neither selection nor copy to the clipboard.
                            echoMode: panel.keyMasked ? TextInput.Password : TextInput.Normal
                            text: panel.api ? String(panel.api.apiKeyHint) : ""
                        }
                        UiButton {
                            objectName: "apiKeyReveal"
                            ui: panel.ui
                            label: panel.keyMasked ? "显示" : "隐藏"
                            onTriggered: panel.keyMasked = !panel.keyMasked
                        }
                    }
                }

                SectionLabel { ui: panel.ui; text: "访问权限" }
                Row {
                    spacing: 18
                    Repeater {
                        model: [{ label: "读取设备与截图", property: "readAllowed" },
                                { label: "输入与文本剪贴板", property: "controlAllowed" }]
                        delegate: Row {
                            id: choice
                            required property var modelData
                            spacing: 7
                            Rectangle {
                                objectName: "apiPermission_" + choice.modelData.property
                                readonly property bool ticked: panel.flag(choice.modelData.property)
                                width: 16
                                height: 16
                                radius: 4.5
                                anchors.verticalCenter: parent.verticalCenter
                                color: ticked ? panel.ui.blue : panel.ui.surface2
                                border.width: 1
                                border.color: ticked ? panel.ui.blue : panel.ui.line
                                Text {
                                    anchors.centerIn: parent
                                    visible: parent.ticked
                                    text: "✓"
                                    color: "white"
                                    font.pixelSize: 12
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: panel.api[choice.modelData.property] = !panel.flag(choice.modelData.property)
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: choice.modelData.label
                                color: panel.ui.ink
                                font.pixelSize: 12
                            }
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: panel.ui.line }

                Text {
                    objectName: "apiStatus"
                    Layout.fillWidth: true
                    text: panel.api && String(panel.api.status || "") !== "" ? String(panel.api.status) : "已关闭"
                    textFormat: Text.PlainText
                    color: panel.ui.blue
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: "GET /v1/devices · GET /v1/devices/{id}/screenshot · POST /v1/devices/{id}/lease、tap、text、release\n"
                          + "控制请求需携带 X-Control-Lease；仅接受本机客户端。"
                    textFormat: Text.PlainText
                    color: panel.ui.muted
                    font.pixelSize: 10
                    lineHeight: 1.5
                    wrapMode: Text.WordWrap
                }
            }
        }

        PanelFooter {
            ui: panel.ui
            UiButton {
                objectName: "apiReclaim"
                ui: panel.ui
                label: "收回当前设备控制权"
                textSize: 12
                onTriggered: panel.api.reclaimControl()
            }
            UiButton {
                objectName: "apiSave"
                ui: panel.ui
                label: "保存配置"
                primary: true
                textSize: 12
                onTriggered: panel.api.saveConfiguration()
            }
        }
    }
}
