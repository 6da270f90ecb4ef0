import QtQuick
import QtQuick.Layouts

// The foot of every panel and dialog: a status text (outside data, shown as plain text) and the
// owner's action buttons, which sit at the right end when there is no status.
ColumnLayout {
    id: footer

    required property var ui
    property string status: ""
    default property alias actions: actionRow.data

    Layout.fillWidth: true
    spacing: 0

    Rectangle {
        objectName: "panelFooterLine"
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: footer.ui.line
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 10

        Text {
            objectName: "footerStatus"
            Layout.fillWidth: true
            Layout.maximumWidth: 360
            visible: footer.status !== ""
            text: footer.status
            textFormat: Text.PlainText
            color: footer.ui.blue
            font.pixelSize: 10
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item {
            objectName: "footerSpacer"
            Layout.fillWidth: true
            visible: footer.status === ""
        }
        RowLayout {
            id: actionRow
            objectName: "footerActions"
            spacing: 10
        }
    }
}
