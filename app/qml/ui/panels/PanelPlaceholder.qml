import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// The generic panel of every key without a panel of its own: the registry's title and
// description of the key, the number of phones a command would reach, and a note that the
// function is not served yet.
Rectangle {
    id: placeholder

    required property var ui
    property string panelKey: ""
    readonly property int targetCount: {
        const devices = ui.devices
        if (!devices)
            return 0
        const selected = devices.selectedIds ? devices.selectedIds.length : 0
        if (selected > 0)
            return selected
        return devices.activeId !== undefined && devices.activeId !== "" ? 1 : 0
    }

    width: parent ? Math.min(600, parent.width - 80) : 600
    height: parent ? Math.min(480, parent.height - 100) : 480
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    // Clicks inside the card, on its empty parts too, never reach the veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 22
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "placeholderTitle"
                    Layout.fillWidth: true
                    text: placeholder.panelKey !== "" && placeholder.ui.panels
                          ? placeholder.ui.panels.title(placeholder.panelKey) : ""
                    textFormat: Text.PlainText
                    color: placeholder.ui.ink
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "placeholderCount"
                    text: "目标设备 · " + placeholder.targetCount + " 台"
                    textFormat: Text.PlainText
                    color: placeholder.ui.muted
                    font.pixelSize: 11
                }
            }
            UiButton {
                objectName: "placeholderCross"
                Layout.alignment: Qt.AlignTop
                ui: placeholder.ui
                label: "✕"
                onTriggered: placeholder.ui.panels.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: placeholder.ui.line
        }

        Text {
            objectName: "placeholderDescription"
            Layout.fillWidth: true
            text: placeholder.panelKey !== "" && placeholder.ui.panels
                  ? placeholder.ui.panels.description(placeholder.panelKey) : ""
            textFormat: Text.PlainText
            color: placeholder.ui.muted
            font.pixelSize: 12
            lineHeight: 1.5
            wrapMode: Text.WordWrap
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 122
            radius: 11
            color: placeholder.ui.surface2
            border.width: 1
            border.color: placeholder.ui.line

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 13

                Text {
                    text: "操作与状态"
                    textFormat: Text.PlainText
                    color: placeholder.ui.ink
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "placeholderNote"
                    Layout.fillWidth: true
                    text: "此功能尚未接入实际服务。"
                    textFormat: Text.PlainText
                    color: placeholder.ui.muted
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
                Item { Layout.fillHeight: true }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true

            Item { Layout.fillWidth: true }
            UiButton {
                objectName: "placeholderClose"
                ui: placeholder.ui
                label: "关闭"
                onTriggered: placeholder.ui.panels.close()
            }
        }
    }
}
