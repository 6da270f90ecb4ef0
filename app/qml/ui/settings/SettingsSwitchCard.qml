import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// A setting that is on or off: title and hint beside a switch that shows the stored value and
// reports clicks; the owner writes the setting.
Rectangle {
    id: card

    required property var ui
    property string title: ""
    property string hint: ""
    property bool checked: false

    signal toggled()

    Layout.fillWidth: true
    Layout.preferredHeight: 58
    radius: 9
    color: ui.surface2
    border.width: 1
    border.color: ui.line

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                text: card.title
                color: card.ui.ink
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: card.hint
                color: card.ui.muted
                font.pixelSize: 10
                elide: Text.ElideRight
            }
        }
        UiSwitch {
            objectName: "settingSwitch"
            checked: card.checked
            onToggled: card.toggled()
        }
    }
}
