import QtQuick

// One entry of the toolbar's tool group: icon and label; a click reports the entry's panel.
Rectangle {
    id: button

    required property var ui
    required property string label
    required property string iconName
    required property string panelName
    readonly property bool hovered: pointer.containsMouse

    signal triggered()

    height: 28
    width: 14 + caption.implicitWidth + 22
    radius: 8
    color: hovered ? (ui.darkMode ? "#334761" : "#dbeaff") : "transparent"

    Row {
        anchors.centerIn: parent
        spacing: 6

        Image {
            objectName: "toolIcon"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            fillMode: Image.PreserveAspectFit
            sourceSize.width: 28
            sourceSize.height: 28
            source: "qrc:/qt/qml/Tavrin_iPhone/assets/icons/toolbar/" + (button.ui.darkMode ? "dark/" : "light/")
                    + button.iconName + ".svg"
        }
        Text {
            id: caption
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            color: button.ui.darkMode ? "#b9c5d5" : "#626c7d"
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.triggered()
    }
}
