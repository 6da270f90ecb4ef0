import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The screenshot folder. An edit is written when it is finished, and on the next turn the field
// shows the folder as the back end took it: normalised, or the previous one when it was refused.
Rectangle {
    id: card

    required property var ui
    readonly property var screenshot: ui.screenshot

    Layout.fillWidth: true
    Layout.leftMargin: 20
    Layout.rightMargin: 20
    Layout.preferredHeight: 92
    radius: 9
    color: ui.surface2
    border.width: 1
    border.color: ui.line

    function showFolder() {
        directoryField.text = card.screenshot.directory
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 11
        spacing: 6

        Text {
            text: "PNG 文件保存目录"
            color: card.ui.muted
            font.pixelSize: 11
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 7

            TextField {
                id: directoryField
                objectName: "directoryField"
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                color: card.ui.ink
                font.pixelSize: 10
                selectByMouse: true
                background: Rectangle {
                    radius: 7
                    color: card.ui.surface
                    border.width: 1
                    border.color: card.ui.line
                }
                Component.onCompleted: card.showFolder()
                onEditingFinished: {
                    card.screenshot.directory = text
                    showAgain.restart()
                }
            }
            UiButton {
                ui: card.ui
                label: "浏览"
                onTriggered: card.screenshot.chooseDirectory()
            }
            UiButton {
                ui: card.ui
                label: "打开"
                onTriggered: card.screenshot.openDirectory()
            }
        }
    }

    // The next turn of the event loop.
    Timer {
        id: showAgain
        interval: 0
        onTriggered: card.showFolder()
    }

    Connections {
        target: card.screenshot
        function onDirectoryChanged() { card.showFolder() }
    }
}
