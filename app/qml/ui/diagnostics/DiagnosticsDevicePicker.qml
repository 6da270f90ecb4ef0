import QtQuick
import QtQuick.Controls.Basic
import Tavrin_iPhone

// The phone under diagnosis, chosen among the listed phones; choosing (even the same phone again)
// reports the id.
ComboBox {
    id: picker

    required property var ui
    property string targetId: ""
    readonly property var devices: ui.devices.devices || []

    signal picked(string id)

    function label(record) {
        return String(record.id) + " · " + String(record.name)
    }

    model: devices
    enabled: devices.length > 0
    currentIndex: {
        for (let i = 0; i < devices.length; ++i) {
            if (String(devices[i].id) === targetId)
                return i
        }
        return -1
    }
    displayText: currentIndex >= 0 && currentIndex < devices.length ? label(devices[currentIndex]) : "暂无已发现设备"

    contentItem: Text {
        objectName: "pickerText"
        leftPadding: 9
        rightPadding: 28
        text: picker.displayText
        textFormat: Text.PlainText
        color: picker.ui.ink
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 8
        color: picker.ui.surface2
        border.width: 1
        border.color: picker.ui.line
    }
    delegate: PlainItemDelegate {
        required property var modelData
        required property int index
        ui: picker.ui
        width: picker.width
        text: picker.label(modelData)
        highlighted: picker.highlightedIndex === index
    }
    onActivated: function(index) { picked(String(devices[index].id)) }
}
