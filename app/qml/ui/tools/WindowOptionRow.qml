import QtQuick

// One window option of the window panel: its label and a tick box at the right end. The box only
// shows `checked`, the controller's value; a click asks for the opposite through `toggled`, so a
// value the controller keeps or corrects is what stays on screen.
Item {
    id: row

    required property var ui
    property string label: ""
    property bool checked: false
    property bool separator: false

    signal toggled(bool on)

    implicitHeight: 36

    Text {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: row.ui.ink
        font.pixelSize: 13
        elide: Text.ElideRight
    }

    Rectangle {
        objectName: "optionBox"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        radius: 4.5
        color: row.checked ? row.ui.blue : row.ui.surface2
        border.width: 1
        border.color: row.checked ? row.ui.blue : row.ui.line

        Text {
            anchors.centerIn: parent
            visible: row.checked
            text: "✓"
            color: "white"
            font.pixelSize: 13
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        visible: row.separator
        color: row.ui.line
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.toggled(!row.checked)
    }
}
