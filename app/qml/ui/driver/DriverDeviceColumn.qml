import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// The driver panel's phone list: every phone of the device model; a click makes it the active
// phone of the whole workbench.
ColumnLayout {
    id: column

    required property var ui
    readonly property var devices: ui.devices.devices || []

    spacing: 8

    SectionLabel {
        ui: column.ui
        text: "设备列表"
    }
    Text {
        objectName: "deviceCount"
        text: "Apple 设备 · " + column.devices.length
        color: column.ui.ink
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 10
        color: column.ui.surface2
        border.width: 1
        border.color: column.ui.line

        ListView {
            id: deviceList
            objectName: "driverDeviceList"
            anchors.fill: parent
            anchors.margins: 6
            spacing: 4
            clip: true
            model: column.devices
            delegate: Rectangle {
                id: row
                required property var modelData
                readonly property bool current: modelData.id === column.ui.devices.activeId
                objectName: "driverDeviceRow"
                width: deviceList.width
                height: 38
                radius: 8
                color: current ? (column.ui.darkMode ? "#29466a" : "#e5f0ff") : "transparent"
                border.width: current ? 1 : 0
                border.color: current ? column.ui.blue : "transparent"

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 9
                    anchors.rightMargin: 9
                    spacing: 7

                    Rectangle {
                        objectName: "stateDot"
                        Layout.preferredWidth: 7
                        Layout.preferredHeight: 7
                        radius: 3.5
                        color: row.modelData.state === "连接中断" ? "#e5342a" : "#28b45a"
                    }
                    Text {
                        objectName: "deviceRowText"
                        Layout.preferredWidth: row.width - 24
                        text: String(row.modelData.id) + " · " + String(row.modelData.name)
                        textFormat: Text.PlainText
                        color: column.ui.ink
                        font.pixelSize: 11
                        elide: Text.ElideRight
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: column.ui.devices.activeId = row.modelData.id
                }
            }
        }
        Text {
            objectName: "noDevices"
            anchors.centerIn: parent
            visible: column.devices.length === 0
            text: "尚未检测到 iPhone"
            color: column.ui.muted
            font.pixelSize: 11
        }
    }
}
