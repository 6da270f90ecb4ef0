import QtQuick
import QtQuick.Layouts

// One check of the diagnostics dialog: level pill, title, value and an optional detail.
Rectangle {
    id: box

    required property var ui
    property var row: ({})
    property color pillColor
    property color pillFill
    property string pillWord: ""

    objectName: "checkRow"
    implicitHeight: content.implicitHeight + 18
    radius: 9
    color: ui.surface2
    border.width: 1
    border.color: ui.line

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        Rectangle {
            objectName: "levelPill"
            Layout.preferredWidth: 74
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignTop
            radius: 12
            color: box.pillFill

            Text {
                objectName: "levelWord"
                anchors.centerIn: parent
                text: box.pillWord
                color: box.pillColor
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "checkTitle"
                Layout.fillWidth: true
                text: String(box.row.title)
                color: box.ui.ink
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "checkValue"
                Layout.fillWidth: true
                text: String(box.row.value)
                textFormat: Text.PlainText
                color: box.ui.muted
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "checkDetail"
                Layout.fillWidth: true
                visible: text !== ""
                text: box.row.detail ? String(box.row.detail) : ""
                textFormat: Text.PlainText
                color: box.ui.muted
                opacity: 0.82
                font.pixelSize: 10
                wrapMode: Text.Wrap
            }
        }
    }
}
