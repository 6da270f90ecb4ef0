import QtQuick
import QtQuick.Layouts

// A group heading of the settings dialog.
Text {
    required property var ui

    Layout.leftMargin: 20
    color: ui.ink
    font.pixelSize: 13
    font.weight: Font.DemiBold
}
