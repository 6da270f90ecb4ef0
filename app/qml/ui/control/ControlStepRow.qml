import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// One step of the control start-up: its mark, its name and its state word.
Rectangle {
    id: row

    required property var ui
    // { name, kind ("failed", "done", "current", "later"), word, mark }, from UsbControlRules.
    required property var step

    readonly property color markColor: step.kind === "failed" ? "#c34545"
                                     : step.kind === "done" ? "#25a65e"
                                     : step.kind === "current" ? ui.blue : ui.muted

    implicitHeight: 38
    radius: 9
    color: ui.surface
    border.width: 1
    border.color: step.kind === "failed" ? "#c34545" : step.kind === "current" ? ui.blue : ui.line

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10

        Text {
            objectName: "stepMark"
            text: row.step.mark
            textFormat: Text.PlainText
            color: row.markColor
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "stepName"
            Layout.fillWidth: true
            text: row.step.name
            textFormat: Text.PlainText
            color: row.ui.ink
            font.pixelSize: 12
        }
        Text {
            objectName: "stepWord"
            text: row.step.word
            textFormat: Text.PlainText
            color: row.ui.muted
            font.pixelSize: 11
        }
    }
}
