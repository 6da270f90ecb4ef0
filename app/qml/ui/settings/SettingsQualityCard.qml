import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A quality step, chosen by name.
Rectangle {
    id: card

    required property var ui
    property string title: ""
    property var names: []
    property int step: 0

    signal chosen(int step)

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    Layout.preferredHeight: 74
    radius: 9
    color: ui.surface2
    border.width: 1
    border.color: ui.line

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 11
        spacing: 5

        Text {
            text: card.title
            color: card.ui.muted
            font.pixelSize: 11
        }
        ComboBox {
            id: box
            objectName: "qualityBox"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            font.pixelSize: 11
            model: card.names
            currentIndex: card.step
            onActivated: function(index) { card.chosen(index) }
            contentItem: Text {
                objectName: "qualityText"
                leftPadding: 8
                text: box.displayText
                color: card.ui.ink
                font.pixelSize: 11
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 7
                color: card.ui.surface
                border.width: 1
                border.color: card.ui.line
            }
        }
    }
}
