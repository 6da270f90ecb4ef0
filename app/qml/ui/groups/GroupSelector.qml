import QtQuick
import Tavrin_iPhone

// The sidebar's group section: new group, the name-order switch, the source pills and one row per
// group under "全部设备". The rows are made afresh (each with its first expansion) whenever the
// group store reports a change or the order switch flips.
Column {
    id: selector

    required property var ui
    property bool sortByName: false

    readonly property bool dark: ui.darkMode
    property var groupList: []

    width: parent ? parent.width : 240
    spacing: 7

    function rebuild() {
        const names = ui.groups ? ui.groups.names : []
        // The repeater keeps its rows for a list equal to the one it has: emptied first, it
        // makes them afresh, each with its first expansion.
        groupList = []
        groupList = ["全部设备"].concat(sortByName ? ui.groups.sortedByName(names) : names)
    }

    onSortByNameChanged: rebuild()
    Component.onCompleted: rebuild()

    Connections {
        target: selector.ui.groups
        function onChanged() { selector.rebuild() }
    }

    component HeaderButton: Rectangle {
        id: button

        property string glyph: ""
        property int glyphSize: 13
        property string label: ""
        signal clicked()

        height: 24
        radius: 7
        color: pointer.containsMouse ? (selector.dark ? "#303c50" : "#eef2f7") : selector.ui.surface2
        border.width: 1
        border.color: selector.ui.line

        Row {
            anchors.centerIn: parent
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.glyph
                color: selector.ui.muted
                font.pixelSize: button.glyphSize
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                color: selector.ui.muted
                font.pixelSize: 11
            }
        }
        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    Item {
        width: selector.width
        height: 24
        SectionLabel {
            ui: selector.ui
            anchors.verticalCenter: parent.verticalCenter
            text: "分组管理"
        }
        HeaderButton {
            objectName: "newGroupButton"
            anchors.right: parent.right
            width: 79
            glyph: "+"
            label: "新建分组"
            onClicked: selector.ui.panels.open("group")
        }
    }

    Item {
        width: selector.width
        height: 24
        Item {
            objectName: "sortByNameSwitch"
            width: 124
            height: 24
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Rectangle {
                    width: 32
                    height: 19
                    radius: 10
                    color: selector.sortByName ? selector.ui.blue : (selector.dark ? "#4a5362" : "#c8ccd4")
                    Rectangle {
                        x: selector.sortByName ? 15 : 2
                        y: 2
                        width: 15
                        height: 15
                        radius: 8
                        color: "white"
                        Behavior on x { NumberAnimation { duration: 130 } }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "分组按名称排序"
                    color: selector.dark ? "#919bad" : "#9ba4b0"
                    font.pixelSize: 11
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: selector.sortByName = !selector.sortByName
            }
        }
        HeaderButton {
            objectName: "sortPanelButton"
            anchors.right: parent.right
            width: 55
            glyph: "\u2637"
            glyphSize: 10
            label: "排序"
            onClicked: selector.ui.panels.open("sort")
        }
    }

    Item {
        width: selector.width
        height: 32
        Row {
            spacing: 3
            Repeater {
                model: ["全部", "USB", "AirPlay"]
                delegate: Rectangle {
                    id: pill

                    required property string modelData
                    readonly property bool active: selector.ui.devices.filterMode === modelData

                    objectName: "sourcePill_" + modelData
                    width: (selector.width - 6) / 3
                    height: 24
                    radius: 7
                    color: active ? selector.ui.blue : (selector.dark ? "#263143" : "#f8fafc")
                    border.width: active ? 0 : 1
                    border.color: selector.ui.line
                    Text {
                        anchors.centerIn: parent
                        text: pill.modelData
                        color: pill.active ? "white" : (selector.dark ? "#a9b4c4" : "#9ba4b0")
                        font.pixelSize: 11
                        font.weight: pill.active ? Font.DemiBold : Font.Medium
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: selector.ui.devices.filterMode = pill.modelData
                    }
                }
            }
        }
    }

    Column {
        objectName: "groupRows"
        width: selector.width
        spacing: 3
        Repeater {
            model: selector.groupList
            delegate: GroupTreeRow {
                required property string modelData
                ui: selector.ui
                groupName: modelData
                width: selector.width
            }
        }
    }
}
