import QtQuick
import QtQuick.Controls.Basic

// A drop-down entry of the style's look whose text is shown as plain text: entries name phones,
// and a phone's name is whatever its owner typed.
ItemDelegate {
    id: entry

    required property var ui
    property int textSize: 12

    contentItem: Text {
        objectName: "entryText"
        text: entry.text
        textFormat: Text.PlainText
        color: entry.ui.ink
        font.pixelSize: entry.textSize
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
