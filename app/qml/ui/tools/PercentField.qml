import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// A coordinate field of the key mapping editor: whole percent 0–100. The validator only filters
// typing, so a text that could still be valid (150) stays and the controller judges it.
WholeCharacterField {
    Layout.fillWidth: true
    Layout.preferredWidth: 1
    implicitHeight: 28
    font.pixelSize: 10
    validator: IntValidator { bottom: 0; top: 100 }
}
