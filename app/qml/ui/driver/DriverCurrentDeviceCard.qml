import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// The active phone's identity in the driver panel, with the panel's note (or the driver
// environment's status) on its bottom line.
ColumnLayout {
    id: card

    required property var ui
    property var device: ({})
    property string summary: ""
    property string bottomLine: ""

    function field(key) {
        return device && device[key] !== undefined && String(device[key]) !== "" ? String(device[key]) : "—"
    }

    spacing: 8

    RowLayout {
        Layout.fillWidth: true

        SectionLabel {
            ui: card.ui
            text: "当前设备"
            Layout.fillWidth: true
        }
        Rectangle {
            objectName: "currentStatePill"
            Layout.preferredHeight: 22
            Layout.preferredWidth: pillText.implicitWidth + 16
            radius: 11
            color: card.ui.surface2
            border.width: 1
            border.color: card.ui.line

            Text {
                id: pillText
                objectName: "currentStateText"
                anchors.centerIn: parent
                text: card.device && card.device.state ? String(card.device.state) : "未连接"
                textFormat: Text.PlainText
                color: card.ui.muted
                font.pixelSize: 10
            }
        }
    }

    Rectangle {
        id: identityBox
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 10
        color: card.ui.surface2
        border.width: 1
        border.color: card.ui.line

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 7

            // A positioner, not a layout: Qt 6.4's layout engine can read a row the Repeater has
            // just deleted when the rows are rebuilt during a relayout (a crash as phones come).
            Column {
                id: identityRows
                Layout.fillWidth: true
                spacing: 6

                Repeater {
                    model: [
                        { label: "设备编号", value: card.field("id"), name: "deviceNumber" },
                        { label: "设备标识", value: card.field("udid"), name: "deviceIdentifier" },
                        { label: "投屏驱动", value: card.summary, name: "projectionDriver" },
                        { label: "连接方式", value: card.field("source"), name: "connectionKind" }
                    ]
                    delegate: Item {
                        required property var modelData
                        width: identityBox.width - 24
                        implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

                        Text {
                            id: labelText
                            width: 56
                            text: parent.modelData.label
                            color: card.ui.muted
                            font.pixelSize: 10
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: valueText
                            objectName: parent.modelData.name
                            anchors.left: labelText.right
                            anchors.leftMargin: 10
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: parent.modelData.value
                            textFormat: Text.PlainText
                            color: card.ui.ink
                            font.pixelSize: 11
                            elide: Text.ElideMiddle
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
            Text {
                objectName: "cardBottomLine"
                Layout.fillWidth: true
                text: card.bottomLine
                textFormat: Text.PlainText
                color: card.ui.blue
                font.pixelSize: 10
                wrapMode: Text.WordWrap
            }
        }
    }
}
