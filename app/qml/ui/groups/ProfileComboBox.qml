import QtQuick
import QtQuick.Controls.Basic

// The themed drop-down list of the group and profile dialogs. Everything but the look is the
// style's ComboBox, set by its user. A closed picker holds no rows: its pop-up's list gets the
// entries only while the pop-up is open.
ComboBox {
    id: box

    required property var ui

    implicitHeight: 32
    font.pixelSize: 12
    leftPadding: 10
    rightPadding: 27

    background: Rectangle {
        objectName: "pickerBox"
        radius: 8
        color: box.ui.surface2
        border.width: box.activeFocus ? 2 : 1
        border.color: box.activeFocus ? box.ui.blue : box.ui.line
    }

    contentItem: Text {
        objectName: "pickerText"
        text: box.displayText
        textFormat: Text.PlainText
        color: box.ui.ink
        font: box.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Text {
        x: box.width - width - 10
        anchors.verticalCenter: box.verticalCenter
        text: "\u2304"
        color: box.ui.muted
        font.pixelSize: 15
    }

    delegate: ItemDelegate {
        id: row

        required property var modelData
        required property int index

        width: box.width - 8
        leftPadding: 8
        rightPadding: 8
        highlighted: box.highlightedIndex === index
        contentItem: Text {
            objectName: "pickerRowText"
            text: {
                const entry = row.modelData
                if (!entry)
                    return ""
                if (entry.text !== undefined && String(entry.text) !== "")
                    return String(entry.text)
                return entry.name !== undefined ? String(entry.name) : ""
            }
            textFormat: Text.PlainText
            color: box.ui.ink
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 6
            color: row.highlighted ? box.ui.surface2 : box.ui.surface
        }
    }

    popup: Popup {
        y: box.height + 3
        width: box.width
        height: Math.min(contentItem.implicitHeight + 8, 190)
        padding: 4

        background: Rectangle {
            radius: 8
            color: box.ui.surface
            border.width: 1
            border.color: box.ui.line
        }

        contentItem: ListView {
            objectName: "pickerList"
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator { }
        }
    }
}
