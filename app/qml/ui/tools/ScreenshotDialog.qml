import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "capture": which phones a screenshot would be taken of and whether each
// has a picture, where the pictures go, and the outcome of the last capture. The controller does
// all the work; the dialog keeps nothing and starts every showing with an empty result list.
Rectangle {
    id: dialog

    required property var ui

    readonly property var shot: ui.screenshot
    // The controller announces its targets at every frame of any phone: they are read only while
    // the dialog is shown, so hidden chips are not rebuilt at every frame.
    readonly property var targetIds: visible && shot && shot.targetIds ? shot.targetIds : []
    readonly property var targetDevices: visible && shot && shot.targetDevices ? shot.targetDevices : []
    readonly property var results: shot && shot.results ? shot.results : []
    readonly property string directory: shot && shot.directory !== undefined ? String(shot.directory) : ""
    readonly property color failureInk: "#c44b42"
    readonly property color failureLine: "#efc2bc"

    width: 580
    height: 404
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    onVisibleChanged: {
        if (visible && shot)
            shot.resetResults()
    }

    function chipText(device) {
        const id = device && device.id !== undefined ? String(device.id) : ""
        if (device && device.available === true)
            return "●  " + id
        const reason = device && device.state === "连接中断" ? "连接中断" : "暂无画面"
        return "○  " + id + " · " + reason
    }

    function resultText(entry) {
        const id = entry && entry.id !== undefined ? String(entry.id) : ""
        const message = entry && entry.message !== undefined ? String(entry.message) : ""
        return (id !== "" ? id + " · " : "") + (entry && entry.success === true ? "已保存：" : "失败：") + message
    }

    // Clicks on the dialog never reach the veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 12
            spacing: 4

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "captureTitle"
                    text: "截图保存"
                    color: dialog.ui.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: "采集帧PNG截图；不包含软件边框与菜单。"
                    color: dialog.ui.muted
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                }
            }
            UiButton {
                objectName: "captureCross"
                Layout.alignment: Qt.AlignTop
                ui: dialog.ui
                label: "✕"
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
            Layout.bottomMargin: 12
            spacing: 14

            Text {
                objectName: "captureTargetCount"
                text: "目标设备 · " + dialog.targetIds.length + " 台"
                color: dialog.ui.muted
                font.pixelSize: 12
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                radius: 12
                color: dialog.ui.surface2
                border.width: 1
                border.color: dialog.ui.line
                clip: true

                Flow {
                    objectName: "captureChips"
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8

                    Repeater {
                        model: dialog.targetDevices

                        Rectangle {
                            required property var modelData
                            readonly property bool available: modelData.available === true

                            objectName: "captureChip"
                            width: chipLabel.implicitWidth + 28
                            height: 32
                            radius: 9
                            color: dialog.ui.surface
                            border.width: 1
                            border.color: available ? dialog.ui.line : dialog.failureLine

                            Text {
                                id: chipLabel
                                objectName: "captureChipText"
                                anchors.centerIn: parent
                                text: dialog.chipText(parent.modelData)
                                textFormat: Text.PlainText
                                color: parent.available ? dialog.ui.ink : dialog.failureInk
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 82
                radius: 10
                color: dialog.ui.surface
                border.width: 1
                border.color: dialog.ui.line

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8

                    Text {
                        text: "保存格式  PNG"
                        color: dialog.ui.ink
                        font.pixelSize: 12
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        Text {
                            text: "保存目录"
                            color: dialog.ui.muted
                            font.pixelSize: 12
                        }
                        Text {
                            id: folderText
                            objectName: "captureFolder"
                            Layout.fillWidth: true
                            text: dialog.directory
                            textFormat: Text.PlainText
                            color: dialog.ui.muted
                            font.pixelSize: 12
                            elide: Text.ElideMiddle

                            MouseArea {
                                id: folderPointer
                                anchors.fill: parent
                                hoverEnabled: true
                            }
                            PlainToolTip {
                                objectName: "captureFolderTip"
                                visible: folderPointer.containsMouse && folderText.text !== ""
                                text: folderText.text
                            }
                        }
                        UiButton {
                            objectName: "captureOpenFolder"
                            ui: dialog.ui
                            label: "打开保存位置"
                            textSize: 10
                            implicitHeight: 27
                            onTriggered: dialog.shot.openDirectory()
                        }
                        UiButton {
                            objectName: "captureChangeFolder"
                            ui: dialog.ui
                            label: "更改"
                            textSize: 10
                            implicitHeight: 27
                            onTriggered: dialog.shot.chooseDirectory()
                        }
                    }
                }
            }

            ListView {
                objectName: "captureResults"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 42
                clip: true
                spacing: 5
                boundsBehavior: Flickable.StopAtBounds
                model: dialog.results.length > 0 ? dialog.results : [{ waiting: true }]

                delegate: Text {
                    required property var modelData
                    readonly property bool waiting: modelData.waiting === true

                    objectName: "captureResultLine"
                    width: ListView.view.width
                    text: waiting ? "等待截图" : dialog.resultText(modelData)
                    textFormat: Text.PlainText
                    color: waiting || modelData.success === true ? dialog.ui.blue : "#d04444"
                    font.pixelSize: 12
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: dialog.ui.line }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 14

            Item { Layout.fillWidth: true }
            UiButton {
                objectName: "captureSelected"
                ui: dialog.ui
                primary: true
                label: "截取所选设备"
                onTriggered: dialog.shot.captureSelected()
            }
        }
    }
}
