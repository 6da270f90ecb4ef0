import QtQuick

// One square icon button of the title bar; the destructive one turns red with a white X on hover.
Rectangle {
    id: button

    required property var ui
    required property string iconName
    property int iconSize: 11
    property int buttonWidth: 38
    property bool destructive: false
    readonly property bool hovered: pointer.containsMouse

    signal triggered()

    implicitWidth: buttonWidth
    implicitHeight: 32
    width: buttonWidth
    height: 32
    radius: 6
    color: hovered ? (destructive ? "#e6534c" : (ui.darkMode ? "#334156" : "#e9edf3")) : "transparent"

    Image {
        objectName: "buttonIcon"
        anchors.centerIn: parent
        width: button.iconSize
        height: button.iconSize
        sourceSize.width: button.iconSize * 2
        sourceSize.height: button.iconSize * 2
        source: "qrc:/qt/qml/Tavrin_iPhone/assets/icons/header/" + (button.ui.darkMode ? "dark/" : "light/")
                + (button.destructive && button.hovered ? "close-white" : button.iconName) + ".svg"
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.triggered()
    }
}
