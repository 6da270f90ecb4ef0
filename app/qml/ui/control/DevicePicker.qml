import QtQuick
import QtQuick.Controls.Basic
import Tavrin_iPhone

// The phone picker of the control panel: every device of the model by name, valued by id. Names
// come from the phones, so the list and the closed box show them as plain text.
UiComboBox {
    id: picker

    property string closedText: ""

    textRole: "name"
    valueRole: "id"
    displayText: closedText

    delegate: ItemDelegate {
        id: row

        required property var modelData
        required property int index

        width: picker.width
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            objectName: "pickerRowText"
            text: row.modelData && row.modelData.name !== undefined ? String(row.modelData.name) : ""
            textFormat: Text.PlainText
            color: picker.ui.ink
            font.pixelSize: 12
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: row.highlighted ? (picker.ui.darkMode ? "#29466a" : "#e4efff") : picker.ui.surface
        }
    }
}
