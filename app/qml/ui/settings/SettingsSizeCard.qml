import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A window size from 240 to 1280 px in steps of 40. Every step the handle reaches while dragged
// is reported, not only the release. A stored value off the grid is shown as it is until the
// first move snaps it.
Rectangle {
    id: card

    required property var ui
    property string title: ""
    property int value: 240

    signal moved(int value)

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    Layout.preferredHeight: 92
    radius: 9
    color: ui.surface2
    border.width: 1
    border.color: ui.line

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 11
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: card.title
                color: card.ui.muted
                font.pixelSize: 11
            }
            Text {
                objectName: "sizeValue"
                text: card.value + " px"
                color: card.ui.blue
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Slider {
            id: slider
            objectName: "sizeSlider"
            Layout.fillWidth: true
            Layout.preferredHeight: 18
            from: 240
            to: 1280
            stepSize: 40
            snapMode: Slider.SnapAlways
            value: card.value
            onMoved: card.moved(Math.round(value))
        }
        Text {
            text: "240–1280"
            color: card.ui.muted
            opacity: 0.8
            font.pixelSize: 9
        }
    }
}
