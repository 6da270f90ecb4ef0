import QtQuick
import QtQuick.Layouts

// One driver component in the diagnostics dialog, its status in the colours of its level.
Rectangle {
    id: box

    required property var ui
    property var entry: ({})
    property color pillColor
    property color pillFill

    objectName: "driverRow"
    implicitHeight: 54
    radius: 9
    color: ui.surface2
    border.width: 1
    border.color: ui.line

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: String(box.entry.name)
                textFormat: Text.PlainText
                color: box.ui.ink
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: box.entry.detail !== undefined ? String(box.entry.detail) : ""
                textFormat: Text.PlainText
                color: box.ui.muted
                font.pixelSize: 10
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Rectangle {
            objectName: "driverPill"
            Layout.preferredWidth: pillText.implicitWidth + 20
            Layout.preferredHeight: 24
            radius: 12
            color: box.pillFill
            Text {
                id: pillText
                objectName: "driverPillText"
                anchors.centerIn: parent
                text: box.entry.status !== undefined ? String(box.entry.status) : ""
                textFormat: Text.PlainText
                color: box.pillColor
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
    }
}
