import QtQuick
import QtQuick.Layouts

// The foot of the larger service dialogs: a hairline, then a fixed hint and the owner's buttons.
ColumnLayout {
    id: foot

    required property var ui
    property string hint: ""
    property int topMargin: 12
    property int bottomMargin: 14
    default property alias actions: actionRow.data

    Layout.fillWidth: true
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: foot.ui.line
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: foot.topMargin
        Layout.bottomMargin: foot.bottomMargin
        spacing: 8

        Text {
            objectName: "dialogHint"
            Layout.fillWidth: true
            text: foot.hint
            color: foot.ui.muted
            font.pixelSize: 10
            elide: Text.ElideRight
        }
        RowLayout {
            id: actionRow
            spacing: 8
        }
    }
}
