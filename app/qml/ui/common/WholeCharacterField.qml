import QtQuick
import QtQuick.Controls.Basic
import "TextLimits.js" as Limits

// The theme's one-line text field with a length limit in UTF-16 units. The style's
// `maximumLength` would cut an emoji at the limit to a lone surrogate, which would be saved: the
// limit here takes characters whole.
TextField {
    id: field

    required property var ui
    property int limit: 32

    implicitHeight: 32
    color: ui.ink
    font.pixelSize: 12
    selectByMouse: true
    background: Rectangle {
        radius: 8
        color: field.ui.surface2
        border.width: 1
        border.color: field.ui.line
    }

    onTextChanged: {
        if (text.length <= limit)
            return
        const cursor = cursorPosition
        text = Limits.wholeCharacters(text, limit)
        cursorPosition = Math.min(cursor, text.length)
    }
}
