import QtQuick
import Tavrin_iPhone

// The strip above the device wall: side-bar button, the eight tool panels, group control and the
// selection and frameless shortcuts. Everything shown is a binding on the back ends.
Rectangle {
    id: toolbar

    required property var ui
    // The three shortcut buttons need room; below this width only the cluster stays on the right.
    readonly property bool wide: width >= 1000
    readonly property var sync: ui.synchronizedControl
    readonly property bool syncEnabled: sync ? sync.enabled === true : false
    readonly property bool syncCanEnable: sync ? sync.canEnable === true : false
    readonly property string iconFolder: "qrc:/qt/qml/Tavrin_iPhone/assets/icons/toolbar/"
                                         + (ui.darkMode ? "dark/" : "light/")
    readonly property var tools: [
        { label: "窗口管理", icon: "window", key: "window" },
        { label: "设备操作", icon: "actions", key: "actions" },
        { label: "键位映射", icon: "mapping", key: "mapping" },
        { label: "驱动管理", icon: "driver", key: "driver" },
        { label: "录制输出", icon: "output", key: "output" },
        { label: "音频设置", icon: "audio", key: "audio" },
        { label: "本地API", icon: "api", key: "api" },
        { label: "运行日志", icon: "logs", key: "logs" }
    ]

    implicitHeight: 54
    color: ui.darkMode ? "#1b2330" : "#f3f5f9"
    border.width: 1
    border.color: ui.line

    Row {
        id: leftGroup
        objectName: "toolbarLeftGroup"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: rightGroup.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: 34
        spacing: 11
        clip: true

        Rectangle {
            objectName: "sidebarButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 8
            color: sidebarPointer.containsMouse ? (toolbar.ui.darkMode ? "#334761" : "#e5ebf3") : "transparent"

            Image {
                objectName: "sidebarIcon"
                anchors.centerIn: parent
                width: 16
                height: 16
                sourceSize.width: 32
                sourceSize.height: 32
                source: toolbar.iconFolder + "sidebar.svg"
            }
            MouseArea {
                id: sidebarPointer
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: toolbar.ui.settings.sidebarVisible = !toolbar.ui.settings.sidebarVisible
            }
        }

        Rectangle {
            objectName: "toolGroup"
            anchors.verticalCenter: parent.verticalCenter
            width: toolRow.width + 4
            height: 34
            radius: 10
            color: toolbar.ui.darkMode ? "#283344" : "#e4e7ed"
            border.width: 1
            border.color: toolbar.ui.darkMode ? "#3b4658" : "#d2d7e0"

            Row {
                id: toolRow
                anchors.centerIn: parent
                spacing: 2

                Repeater {
                    model: toolbar.tools

                    ToolbarToolButton {
                        required property var modelData
                        objectName: "tool_" + modelData.key
                        ui: toolbar.ui
                        label: modelData.label
                        iconName: modelData.icon
                        panelName: modelData.key
                        onTriggered: toolbar.ui.panels.open(panelName)
                    }
                }
            }
        }
    }

    Row {
        id: rightGroup
        objectName: "toolbarRightGroup"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7

        Row {
            id: cluster
            objectName: "synchronizedControlCluster"
            anchors.verticalCenter: parent.verticalCenter
            height: 30
            spacing: 5
            opacity: syncSwitch.enabled ? 1 : 0.45

            Text {
                objectName: "synchronizedControlLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: "群控"
                color: toolbar.syncEnabled ? toolbar.ui.blue : toolbar.ui.muted
                font.pixelSize: 11
            }
            UiSwitch {
                id: syncSwitch
                objectName: "synchronizedControlToggle"
                anchors.verticalCenter: parent.verticalCenter
                trackWidth: 28
                trackHeight: 16
                onColor: toolbar.ui.blue
                checked: toolbar.syncEnabled
                // A running group control can always be switched off; on only when allowed.
                enabled: checked || toolbar.syncCanEnable
                onToggled: toolbar.sync.enabled = !checked
            }

            HoverHandler { id: clusterHover }

            PlainToolTip {
                objectName: "synchronizedControlTip"
                visible: clusterHover.hovered
                delay: 300
                text: toolbar.syncEnabled ? "群控已开启\n" + toolbar.sync.status
                                          : toolbar.syncCanEnable ? "开启群控：将点按、拖动、滑动同步到其他选中手机"
                                                                  : "请先选中至少两台可控制的手机"
            }
        }

        UiButton {
            objectName: "selectAllButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: toolbar.wide
            height: 30
            ui: toolbar.ui
            primary: true
            label: "全选"
            onTriggered: toolbar.ui.devices.selectVisible()
        }
        UiButton {
            objectName: "clearSelectionButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: toolbar.wide
            height: 30
            ui: toolbar.ui
            label: "全不选"
            onTriggered: toolbar.ui.devices.clearSelection()
        }
        UiButton {
            objectName: "framelessButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: toolbar.wide
            height: 30
            ui: toolbar.ui
            active: toolbar.ui.settings.framelessPreview === true
            label: active ? "无边框 ✓" : "无边框"
            onTriggered: toolbar.ui.settings.framelessPreview = !toolbar.ui.settings.framelessPreview
        }
    }
}
