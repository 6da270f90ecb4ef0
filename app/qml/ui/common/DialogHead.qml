import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// The head of the larger service dialogs: title and subtitle with a "✕" button that closes the
// open panel, over a hairline.
ColumnLayout {
    id: head

    required property var ui
    property string title: ""
    property string subtitle: ""

    Layout.fillWidth: true
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: 12
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                objectName: "dialogTitle"
                text: head.title
                color: head.ui.ink
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "dialogSubtitle"
                Layout.fillWidth: true
                text: head.subtitle
                color: head.ui.muted
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        UiButton {
            objectName: "dialogClose"
            ui: head.ui
            label: "✕"
            onTriggered: head.ui.panels.close()
        }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: head.ui.line
    }
}
