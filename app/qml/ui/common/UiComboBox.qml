import QtQuick
import QtQuick.Controls.Basic

// The style's combo box in the theme's frame; its indicator and pop-up list keep the style's look.
ComboBox {
    id: box

    required property var ui

    implicitHeight: 32
    leftPadding: 10
    rightPadding: indicator ? indicator.width + 6 : 10

    background: Rectangle {
        radius: 8
        color: box.ui.surface2
        border.width: 1
        border.color: box.ui.line
    }

    contentItem: Text {
        text: box.displayText
        textFormat: Text.PlainText
        color: box.ui.ink
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
