import QtQuick
import QtQuick.Controls.Basic
import Tavrin_iPhone

// The column at the workbench's left edge: device search over the quick actions, the display
// parameters and the group selector, scrolling vertically when taller than the window.
// The only thing it writes itself is the device list's search text.
Rectangle {
    id: sidebar

    required property var ui

    implicitWidth: 264
    color: ui.darkMode ? "#1c2533" : "#f6f8fc"
    border.width: 1
    border.color: ui.line

    ScrollView {
        id: scroller
        objectName: "sidebarScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        contentHeight: column.y + column.height
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: column
            x: 16
            y: 16
            width: sidebar.width - 32
            spacing: 14

            TextField {
                id: search
                objectName: "deviceSearch"
                width: column.width
                height: 34
                placeholderText: "⌕  搜索设备编号 / 名称"
                placeholderTextColor: sidebar.ui.muted
                color: sidebar.ui.ink
                font.pixelSize: 11
                background: Rectangle {
                    radius: 9
                    color: sidebar.ui.surface
                    border.width: 1
                    border.color: sidebar.ui.line
                }
                // Every keystroke, paste or deletion filters the wall at once.
                onTextChanged: sidebar.ui.devices.searchText = text
            }
            QuickActions {
                objectName: "quickActions"
                ui: sidebar.ui
                width: column.width
            }
            DisplayParameters {
                objectName: "displayParameters"
                ui: sidebar.ui
                width: column.width
            }
            GroupSelector {
                objectName: "groupSelector"
                ui: sidebar.ui
                width: column.width
            }
            Item {
                width: column.width
                height: 15
            }
        }
    }
}
