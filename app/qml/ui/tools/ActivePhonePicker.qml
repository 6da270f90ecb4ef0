import QtQuick
import Tavrin_iPhone

// The tool panels' phone picker: every phone of the device model by name, the entry shown being
// the phone whose id is `currentId`. A choice only makes that phone the active one; the picker
// then follows `currentId` again, whatever the model kept.
DevicePicker {
    id: picker

    property string currentId: ""
    // With no match, show the first phone instead of none.
    property bool firstWhenUnmatched: false
    readonly property var phones: ui.devices && ui.devices.devices ? ui.devices.devices : []
    readonly property int matchedIndex: {
        for (let i = 0; i < phones.length; ++i) {
            if (currentId !== "" && String(phones[i].id) === currentId)
                return i
        }
        return firstWhenUnmatched && phones.length > 0 ? 0 : -1
    }

    model: phones
    currentIndex: matchedIndex
    closedText: matchedIndex >= 0 && phones[matchedIndex].name !== undefined ? String(phones[matchedIndex].name) : ""
    onActivated: index => {
        ui.devices.activeId = String(phones[index].id)
        currentIndex = Qt.binding(function() { return picker.matchedIndex })
    }
}
