import QtQuick

// The small caption above a field of a tool panel.
Text {
    required property var ui

    color: ui.muted
    font.pixelSize: 10
}
