import QtQuick
import QtQuick.Layouts

// A card of the settings dialog, as wide as the dialog less its margins.
Rectangle {
    required property var ui

    Layout.fillWidth: true
    Layout.leftMargin: 20
    Layout.rightMargin: 20
    radius: 9
    color: ui.surface2
    border.width: 1
    border.color: ui.line
}
