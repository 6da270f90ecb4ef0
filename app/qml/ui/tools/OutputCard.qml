import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// One output of the media output panel: its title, a state line and its one button, which is
// drawn dimmed and takes no clicks while disabled.
Rectangle {
    id: card

    required property var ui
    required property string title
    required property string line
    property string buttonLabel: ""
    property bool actionEnabled: true

    signal triggered()

    Layout.fillWidth: true
    Layout.preferredHeight: 54
    radius: 10
    color: ui.surface2
    border.width: 1
    border.color: ui.line

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 12
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: card.title
                color: card.ui.ink
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "cardLine"
                Layout.fillWidth: true
                text: card.line
                textFormat: Text.PlainText
                color: card.ui.muted
                font.pixelSize: 10
                elide: Text.ElideRight
            }
        }
        UiButton {
            objectName: "cardButton"
            ui: card.ui
            label: card.buttonLabel
            primary: true
            textSize: 11
            enabled: card.actionEnabled
            opacity: enabled ? 1 : 0.45
            onTriggered: card.triggered()
        }
    }
}
