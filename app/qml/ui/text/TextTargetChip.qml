import QtQuick
import Tavrin_iPhone

// One target phone of the text input dialog: its id, its name and how its text stands. The name
// comes from the phone and shows as plain text.
Rectangle {
    id: chip

    required property var ui
    property string label: ""
    property bool takesText: false
    property real maximumWidth: 10000

    width: Math.min(caption.implicitWidth + 20, maximumWidth)
    height: 28
    radius: 7
    color: ui.surface
    border.width: 1
    border.color: takesText ? "#75cda0" : ui.line

    Text {
        id: caption
        objectName: "chipText"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        text: chip.label
        textFormat: Text.PlainText
        color: chip.ui.ink
        font.pixelSize: 11
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
