import QtQuick

// The heading of a group of fields.
Text {
    required property var ui

    color: ui.muted
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.letterSpacing: 0.4
}
