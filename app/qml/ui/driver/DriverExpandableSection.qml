import QtQuick
import QtQuick.Layouts

// A section of the driver panel that opens and closes from its one-line header.
ColumnLayout {
    id: section

    required property var ui
    property string headerName: ""
    property string title: ""
    property bool expanded: false
    property int bodyHeight: 56
    property string body: ""

    signal toggled()

    Layout.fillWidth: true
    spacing: 6

    Text {
        Layout.fillWidth: true
        text: (section.expanded ? "▾" : "▸") + " " + section.title
        color: section.ui.ink
        font.pixelSize: 11

        MouseArea {
            objectName: section.headerName
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: section.toggled()
        }
    }
    Rectangle {
        objectName: section.headerName + "Body"
        Layout.fillWidth: true
        Layout.preferredHeight: section.bodyHeight
        visible: section.expanded
        radius: 9
        color: section.ui.surface2
        border.width: 1
        border.color: section.ui.line

        Text {
            objectName: "sectionBodyText"
            anchors.fill: parent
            anchors.margins: 11
            text: section.body
            textFormat: Text.PlainText
            color: section.ui.muted
            font.pixelSize: 10
            wrapMode: Text.WordWrap
        }
    }
}
