import QtQuick
import QtQuick.Layouts

// One driver component of the inventory with its status pill: running, installed or missing.
Rectangle {
    id: row

    required property var ui
    property var entry: ({})
    // First matching condition wins: running, installed, neither.
    readonly property string kind: entry.running === true ? "running" : entry.installed === true ? "installed" : "missing"

    objectName: "driverComponentRow"
    height: 46
    radius: 8
    color: ui.surface
    border.width: 1
    border.color: ui.line

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: String(row.entry.name) + " · " + String(row.entry.category)
                textFormat: Text.PlainText
                color: row.ui.ink
                font.pixelSize: 11
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: String(row.entry.detail) + " · " + String(row.entry.source)
                textFormat: Text.PlainText
                color: row.ui.muted
                font.pixelSize: 9
                elide: Text.ElideRight
            }
        }
        Rectangle {
            objectName: "componentPill"
            Layout.preferredHeight: 22
            Layout.preferredWidth: pillText.implicitWidth + 16
            radius: 11
            color: row.kind === "running" ? (row.ui.darkMode ? "#174536" : "#e4f7ec")
                 : row.kind === "installed" ? (row.ui.darkMode ? "#284268" : "#e7f0ff")
                 : (row.ui.darkMode ? "#47343b" : "#fff0ef")

            Text {
                id: pillText
                objectName: "componentPillText"
                anchors.centerIn: parent
                text: row.entry.status !== undefined ? String(row.entry.status) : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: row.kind === "running" ? "#188457" : row.kind === "installed" ? row.ui.blue : "#c64c48"
            }
        }
    }
}
