import QtQuick
import QtQuick.Controls.Basic

// The style's tool tip showing its text as plain text: tips repeat status texts of phones and
// senders, and rich text would let a sender load images and restyle the workbench.
ToolTip {
    id: tip

    width: Math.min(implicitWidth, 420)

    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: tip.font
        color: tip.palette.toolTipText
    }
}
