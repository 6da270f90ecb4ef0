import QtQuick
import Tavrin_iPhone

// The nine shortcut tiles of the sidebar: seven open a tool panel, two turn the phones' pictures
// (the wall's previews, or the independent windows, which they also open). The tile clicked last
// stays highlighted.
Column {
    id: actions

    required property var ui
    property string iconRoot: "qrc:/qt/qml/Tavrin_iPhone/assets/icons/"
    property string activeKey: ""

    readonly property var tiles: [
        { label: "截图保存", key: "capture" },
        { label: "设备档案", key: "profiles" },
        { label: "文本输入", key: "text" },
        { label: "连接设备", key: "connect" },
        { label: "设备分组", key: "group" },
        { label: "连接诊断", key: "diag" },
        { label: "旋转预览", key: "rotatePreview" },
        { label: "旋转独立", key: "rotateIndependent" },
        { label: "设置", key: "settings" }
    ]

    function iconFor(key) {
        return iconRoot + (ui.darkMode ? "dark/" : "light/") + key + ".svg"
    }

    function trigger(key) {
        activeKey = key
        const devices = ui.devices
        const known = devices.devices.length > 0
        if (key === "rotatePreview") {
            if (!known) {
                ui.panels.open("connect")
                return
            }
            devices.rotatePreview()
            return
        }
        if (key === "rotateIndependent") {
            if (!known) {
                ui.panels.open("connect")
                return
            }
            const selected = devices.selectedIds
            if (selected.length > 0 && selected.indexOf(devices.activeId) < 0)
                devices.activeId = selected[0]
            devices.rotateIndependent()
            // Copied before the calls: opening a window may change the selection's list object.
            const targets = selected.length > 0 ? Array.from(selected) : [devices.activeId]
            for (const id of targets)
                ui.windowManagement.openWindow(id)
            return
        }
        ui.panels.open(key)
    }

    width: parent ? parent.width : 232
    spacing: 10

    SectionLabel {
        ui: actions.ui
        text: "快捷功能"
    }

    Grid {
        objectName: "quickActionGrid"
        columns: 3
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            model: actions.tiles

            Rectangle {
                id: tile

                required property var modelData
                readonly property bool active: actions.activeKey === modelData.key
                readonly property bool hovered: pointer.containsMouse

                objectName: "quickAction_" + modelData.key
                width: (actions.width - 16) / 3
                height: 75
                radius: 11
                border.width: 1
                color: active ? (actions.ui.darkMode ? "#254774" : "#e6f1ff")
                              : hovered ? (actions.ui.darkMode ? "#2d3d56" : "#e3f0ff")
                                        : (actions.ui.darkMode ? "#242936" : "#fafbfd")
                border.color: active ? "#9ac5ff" : hovered ? "#9cc9fa" : (actions.ui.darkMode ? "#3b4353" : "#e6e9ee")

                Column {
                    anchors.centerIn: parent
                    spacing: 7

                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 30
                        height: 30

                        Rectangle {
                            width: 40
                            height: 40
                            radius: 12
                            x: (30 - width) / 2
                            y: (30 - height) / 2 + 2
                            color: actions.ui.darkMode ? "#150a84ff" : "#090071e3"
                        }
                        Rectangle {
                            width: 35
                            height: 35
                            radius: 10
                            x: (30 - width) / 2
                            y: (30 - height) / 2 + 2
                            color: actions.ui.darkMode ? "#240a84ff" : "#170071e3"
                        }
                        Rectangle {
                            objectName: "badge"
                            anchors.fill: parent
                            radius: 8
                            border.width: 1
                            border.color: actions.ui.darkMode ? "#4b7be3" : "#c7e0f9"
                            gradient: Gradient {
                                GradientStop { position: 0; color: actions.ui.darkMode ? "#0071e3" : "#dbeefd" }
                                GradientStop { position: 1; color: actions.ui.darkMode ? "#5856d6" : "#f2f1fa" }
                            }
                            Image {
                                objectName: "icon"
                                anchors.centerIn: parent
                                width: 15
                                height: 15
                                sourceSize.width: 15
                                sourceSize.height: 15
                                fillMode: Image.PreserveAspectFit
                                source: actions.iconFor(tile.modelData.key)
                            }
                        }
                    }
                    Text {
                        objectName: "label"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tile.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: tile.active ? Font.DemiBold : 450
                        color: tile.active ? actions.ui.ink : actions.ui.muted
                    }
                }

                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: actions.trigger(tile.modelData.key)
                }
            }
        }
    }
}
