import QtQuick
import Tavrin_iPhone

// One group of the sidebar: its selection box, the row that expands it and filters the wall by
// it, and the chips of its phones while expanded. The counts and chips come from the device
// list, read again whenever its phones or its selection change.
Column {
    id: row

    required property var ui
    required property string groupName
    property bool expanded: groupName === "全部设备"

    readonly property var devices: ui.devices
    readonly property int memberCount: {
        void devices.devices
        return devices.countForGroup(groupName)
    }
    readonly property int selectedCount: {
        void devices.selectedIds
        return devices.selectedCountForGroup(groupName)
    }
    readonly property var members: {
        void devices.devices
        return devices.devicesForGroup(groupName)
    }
    readonly property bool dark: ui.darkMode

    objectName: "groupTreeRow_" + groupName
    width: parent ? parent.width : 200
    spacing: 0

    Row {
        width: row.width
        height: 33
        spacing: 6

        Rectangle {
            objectName: "groupSelectionBox"
            anchors.verticalCenter: parent.verticalCenter
            width: 15
            height: 15
            radius: 5
            color: row.selectedCount > 0 ? row.ui.blue : "transparent"
            border.width: row.selectedCount > 0 ? 0 : 1.5
            border.color: row.dark ? "#566174" : "#c9ced6"

            Text {
                objectName: "groupSelectionGlyph"
                anchors.centerIn: parent
                visible: row.selectedCount > 0
                text: row.memberCount > 0 && row.selectedCount === row.memberCount ? "\u2713" : "\u2212"
                color: "white"
                font.pixelSize: 11
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.devices.toggleGroupSelection(row.groupName)
            }
        }

        Rectangle {
            objectName: "groupRowBody"
            width: row.width - 24
            height: 33
            radius: 10
            color: bodyPointer.containsMouse ? (row.dark ? "#29374b" : "#e7edf5") : "transparent"

            Row {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 4
                spacing: 6

                Text {
                    width: 12
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: "\u203a"
                    rotation: row.expanded ? 90 : 0
                    color: row.dark ? "#8995a8" : "#9ba4b0"
                    font.pixelSize: 16
                }
                Text {
                    objectName: "groupRowName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 12 - badge.width - 12
                    text: row.groupName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.expanded ? row.ui.ink : row.ui.muted
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                Rectangle {
                    id: badge
                    objectName: "groupCountBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(22, countText.implicitWidth + 14)
                    height: 19
                    radius: 10
                    color: row.dark ? "#263143" : "#f8fafc"
                    border.width: 1
                    border.color: row.ui.line
                    Text {
                        id: countText
                        anchors.centerIn: parent
                        text: String(row.memberCount)
                        color: row.dark ? "#9da9b9" : "#98a3b0"
                        font.pixelSize: 11
                    }
                }
            }
            MouseArea {
                id: bodyPointer
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    row.expanded = !row.expanded
                    row.devices.groupFilter = row.groupName
                }
            }
        }
    }

    Item {
        objectName: "groupChipArea"
        width: row.width
        height: visible ? chips.height + 16 : 0
        visible: row.expanded && row.memberCount > 0

        Grid {
            id: chips
            x: 24
            y: 7
            width: row.width - 33
            columns: 4
            columnSpacing: 5
            rowSpacing: 7

            Repeater {
                model: row.expanded ? row.members : []

                delegate: Rectangle {
                    id: chip

                    required property var modelData
                    readonly property string deviceId: String(modelData.id)
                    readonly property bool chosen: row.devices.selectedIds.indexOf(deviceId) >= 0

                    objectName: "groupChip_" + deviceId
                    width: 39
                    height: 22
                    radius: 11
                    color: chosen ? row.ui.blue : (row.dark ? "#263143" : "#f8fafc")
                    border.width: chosen ? 0 : 1
                    border.color: row.ui.line

                    Text {
                        anchors.centerIn: parent
                        text: chip.deviceId
                        textFormat: Text.PlainText
                        color: chip.chosen ? "white" : (row.dark ? "#c0cad8" : "#6e7887")
                        font.pixelSize: 11
                        font.weight: chip.chosen ? Font.DemiBold : Font.Medium
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.devices.toggleSelection(chip.deviceId, true)
                    }
                }
            }
        }
    }
}
