import QtQuick
import Tavrin_iPhone

// The window's short-lived message. A click hides it, and after a saved screenshot also opens
// the screenshot folder.
Rectangle {
    id: toast

    required property var window
    required property var ui

    objectName: "independentFeedbackToast"
    visible: window.feedback !== ""
    width: Math.min(message.implicitWidth + 24, window.width - 20)
    height: message.height + 20
    x: (window.width - width) / 2
    y: window.height - 30 - height
    radius: 10
    color: ui && ui.darkMode ? "#ed263b55" : "#f5ffffff"
    border.width: 1
    border.color: ui ? ui.line : "#dce3ee"

    Text {
        id: message
        objectName: "independentFeedbackText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, toast.window.width - 44)
        text: toast.window.feedback
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 11
        color: toast.ui ? toast.ui.ink : "#202b3c"
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: toast.window.screenshotSaved ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (toast.window.screenshotSaved)
                toast.ui.screenshot.openDirectory()
            toast.window.feedback = ""
        }
    }
}
