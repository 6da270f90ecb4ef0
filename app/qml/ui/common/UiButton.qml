import QtQuick

// The workbench's button. It has no disabled look: owners that disable it dim it themselves.
Rectangle {
    id: button

    required property var ui
    property string label: ""
    property bool primary: false
    property bool active: false
    property int textSize: 11
    readonly property bool hovered: enabled && pointer.containsMouse

    signal triggered()

    implicitHeight: 32
    implicitWidth: Math.max(56, caption.implicitWidth + 23)
    radius: 8
    border.width: 1
    // First matching look wins: primary, active, hovered, plain.
    color: primary ? ui.blue
                   : active ? (ui.darkMode ? "#29466a" : "#e4efff")
                            : hovered ? (ui.darkMode ? "#313d52" : "#edf3fb") : ui.surface
    border.color: primary || active ? ui.blue : ui.line

    Text {
        id: caption
        objectName: "buttonLabel"
        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        color: button.primary ? "white" : button.active ? button.ui.blue : button.ui.ink
        font.pixelSize: button.textSize
        font.weight: button.primary || button.active ? Font.DemiBold : Font.Medium
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.triggered()
    }
}
