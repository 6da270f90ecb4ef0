import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Tavrin_iPhone
import "PicturePoint.js" as PicturePoint

// The key mapping panel's position picker: the phone's live picture in a modal pop-up, on which
// a press picks the start point and, for a swipe, the release picks the end point. Picking only
// fills the editor's fields; nothing is stored here.
Popup {
    id: picker

    required property var ui
    property string deviceId: ""
    property bool swipe: false

    signal startPicked(int x, int y)
    signal endPicked(int x, int y)

    readonly property var versions: ui.projection && ui.projection.frameVersions ? ui.projection.frameVersions : ({})
    readonly property var frameVersion: versions[deviceId]

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 340
    height: parent ? Math.min(510, parent.height - 40) : 510
    modal: true
    focus: true
    padding: 14

    background: Rectangle {
        radius: 12
        color: picker.ui.surface
        border.width: 1
        border.color: picker.ui.line
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Text {
            objectName: "pickerInstruction"
            Layout.fillWidth: true
            text: picker.swipe ? "按下起点，拖动并松开选取终点" : "点击画面选取触控位置"
            color: picker.ui.ink
            font.pixelSize: 12
            wrapMode: Text.WordWrap
        }
        Image {
            id: picture
            objectName: "pickerPicture"
            Layout.fillWidth: true
            Layout.fillHeight: true
            fillMode: Image.PreserveAspectFit
            cache: false
            asynchronous: false
            // The address changes with every frame, so the picture follows the phone while open.
            source: picker.opened && picker.frameVersion !== undefined && picker.deviceId !== ""
                    ? "image://usbframe/" + picker.deviceId + "?v=" + picker.frameVersion : ""

            MouseArea {
                objectName: "pickerArea"
                anchors.fill: parent
                function pointAt(mouse) {
                    return PicturePoint.percentOf(width, height, picture.paintedWidth, picture.paintedHeight,
                                                  mouse.x, mouse.y)
                }
                onPressed: mouse => {
                    const point = pointAt(mouse)
                    if (point === null) {
                        mouse.accepted = false
                        return
                    }
                    picker.startPicked(point.x, point.y)
                }
                onReleased: mouse => {
                    const point = pointAt(mouse)
                    if (point === null)
                        return
                    if (picker.swipe)
                        picker.endPicked(point.x, point.y)
                    picker.close()
                }
            }
        }
        UiButton {
            objectName: "pickerCancel"
            ui: picker.ui
            Layout.alignment: Qt.AlignRight
            label: "取消"
            onTriggered: picker.close()
        }
    }
}
