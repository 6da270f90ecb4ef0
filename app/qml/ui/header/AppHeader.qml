import QtQuick
import QtQuick.Layouts

// The title bar of the frameless workbench: dragging its free parts moves the window through the
// window system, a double click maximises or restores it.
Rectangle {
    id: header

    required property var ui
    required property var appWindow

    implicitHeight: 44
    height: 44
    color: ui.surface
    border.width: 1
    border.color: ui.line

    // Under the row, so the buttons take their own presses. The move starts with the first motion
    // of a pressed button, not at the press: the window system then owns the pointer, and a press
    // that does not move must stay ours for the double click.
    MouseArea {
        id: moveArea
        objectName: "headerMoveArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property bool moving: false
        onPressed: moving = false
        onPositionChanged: {
            if (pressed && !moving && header.appWindow) {
                moving = true
                header.appWindow.startSystemMove()
            }
        }
        onDoubleClicked: controls.toggleMaximized()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 8
        spacing: 13

        Rectangle {
            objectName: "appMark"
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignVCenter
            radius: 7
            color: "#172f59"

            Text {
                anchors.centerIn: parent
                text: "塔"
                color: "white"
                font.pixelSize: 17
                font.bold: true
            }
        }

        Column {
            objectName: "appName"
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            Text {
                text: "塔文苹果投屏"
                color: header.ui.ink
                font.pixelSize: 14
                font.bold: true
            }
            Text {
                text: "多设备群控工作台"
                color: header.ui.muted
                font.pixelSize: 10
            }
        }

        Item { Layout.fillWidth: true }

        TitlebarControls {
            id: controls
            objectName: "titlebarControls"
            Layout.preferredWidth: 214
            Layout.preferredHeight: 44
            ui: header.ui
            appWindow: header.appWindow
        }
    }
}
