import QtQuick
import QtQuick.Layouts

// The head of every panel and dialog: title, optional subtitle and the close box, which closes
// whatever panel is open.
ColumnLayout {
    id: header

    required property var ui
    property string title: ""
    property string subtitle: ""

    Layout.fillWidth: true
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        Layout.topMargin: 14
        Layout.bottomMargin: 10
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "panelTitle"
                Layout.fillWidth: true
                text: header.title
                textFormat: Text.PlainText
                color: header.ui.ink
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "panelSubtitle"
                Layout.fillWidth: true
                visible: header.subtitle !== ""
                text: header.subtitle
                textFormat: Text.PlainText
                color: header.ui.muted
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
        }

        Rectangle {
            objectName: "panelClose"
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignTop
            radius: 7
            color: closePointer.containsMouse ? (header.ui.darkMode ? "#313d52" : "#edf3fb") : "transparent"

            Text {
                anchors.centerIn: parent
                text: "×"
                color: header.ui.ink
                font.pixelSize: 16
            }
            MouseArea {
                id: closePointer
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: header.ui.panels.close()
            }
        }
    }

    Rectangle {
        objectName: "panelHeaderLine"
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: header.ui.line
    }
}
