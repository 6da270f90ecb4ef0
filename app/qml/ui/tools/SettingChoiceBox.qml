import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// A picker over fixed choices of one controller setting: it shows the entry whose value is the
// controller's and writes a chosen value to the setting, then follows the controller again, so
// a value the controller refuses shows as it stays.
UiComboBox {
    id: box

    required property var target
    required property string setting
    required property var choices
    // The value the shown entry is matched against; the setting itself unless the owner maps it.
    property var matched: target ? target[setting] : undefined
    readonly property int matchedIndex: {
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i].value === matched)
                return i
        }
        return -1
    }

    Layout.fillWidth: true
    model: choices
    textRole: "text"
    valueRole: "value"
    currentIndex: matchedIndex
    onActivated: index => {
        target[setting] = choices[index].value
        currentIndex = Qt.binding(function() { return box.matchedIndex })
    }
}
