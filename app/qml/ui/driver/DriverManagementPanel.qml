import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The PC's Apple USB and projection-driver environment: the phones, the driver components the
// inventory found and the environment status. It changes nothing on the system: every install,
// repair and removal is left to the outside driver manager, started with no phone preselected.
Rectangle {
    id: panel

    required property var ui
    property bool advancedExpanded: false
    property bool logExpanded: false
    property string note: ""
    readonly property var currentDevice: {
        const list = ui.devices.devices || []
        for (let i = 0; i < list.length; ++i) {
            if (list[i].id === ui.devices.activeId)
                return list[i]
        }
        return ({})
    }
    readonly property string driverStatus: ui.usbDrivers.status !== undefined ? String(ui.usbDrivers.status) : ""

    function driverSummary() {
        const entries = ui.usbDriverInventory.entries || []
        if (entries.length === 0)
            return "尚未检测"
        let repairs = 0
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].installed !== true || entries[i].status === "文件缺失")
                ++repairs
        }
        return "本机 " + ui.usbDriverInventory.installedCount + " 项已安装"
                + (repairs > 0 ? " · " + repairs + " 项需修复" : " · 无缺失")
    }

    function openManager(hint) {
        note = ui.usbDrivers.openManager() ? hint : ""
    }


    width: Math.min(860, (parent ? parent.width : 908) - 48)
    height: Math.min(620, (parent ? parent.height : 668) - 48)
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    onVisibleChanged: {
        if (!visible)
            return
        ui.usbDriverInventory.refresh()
        ui.usbDrivers.refresh()
        note = ""
    }

    // Clicks inside never reach the host's close-on-click area.
    MouseArea {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: panel.ui
            title: "驱动管理"
            subtitle: "查看设备驱动，按需安装、修复或卸载。"
        }

        ScrollView {
            id: scroll
            objectName: "driverScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            padding: 18
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 12

                Rectangle {
                    objectName: "environmentBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    radius: 10
                    color: panel.ui.surface2
                    border.width: 1
                    border.color: panel.ui.line

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 12
                        spacing: 10

                        Text {
                            objectName: "environmentSummary"
                            Layout.fillWidth: true
                            text: "运行环境 · " + panel.driverSummary()
                            textFormat: Text.PlainText
                            color: panel.ui.ink
                            font.pixelSize: 12
                            wrapMode: Text.WordWrap
                        }
                        UiButton {
                            ui: panel.ui
                            label: "安装 Apple USB 支持"
                            textSize: 11
                            onTriggered: panel.openManager("已打开驱动管理器，请完成 Apple USB 支持安装")
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 236
                    spacing: 12

                    DriverDeviceColumn {
                        ui: panel.ui
                        Layout.preferredWidth: 220
                        Layout.fillWidth: false
                        Layout.fillHeight: true
                    }

                    DriverCurrentDeviceCard {
                        ui: panel.ui
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        device: panel.currentDevice
                        summary: panel.driverSummary()
                        bottomLine: panel.note !== "" ? panel.note : panel.driverStatus
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Repeater {
                        model: [
                            { label: "安装驱动", hint: "已打开驱动管理器，请执行驱动安装" },
                            { label: "修复", hint: "已打开驱动管理器，请执行驱动修复" },
                            { label: "卸载驱动", hint: "已打开驱动管理器，卸载操作由管理器确认后执行" }
                        ]
                        UiButton {
                            required property var modelData
                            ui: panel.ui
                            objectName: "managerAction"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: modelData.label
                            textSize: 11
                            onTriggered: panel.openManager(modelData.hint)
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    DriverExpandableSection {
                        ui: panel.ui
                        headerName: "advancedMaintenanceHeader"
                        title: "高级维护"
                        expanded: panel.advancedExpanded
                        bodyHeight: 64
                        body: "父驱动绑定、重建设备与残留驱动清理涉及系统变更，统一由 Tavrin.Driver 管理器执行并保留可恢复备份。"
                        onToggled: panel.advancedExpanded = !panel.advancedExpanded
                    }
                    DriverExpandableSection {
                        ui: panel.ui
                        headerName: "logMaintenanceHeader"
                        title: "操作记录"
                        expanded: panel.logExpanded
                        bodyHeight: 56
                        body: panel.driverStatus !== "" ? panel.driverStatus : "暂无操作"
                        onToggled: panel.logExpanded = !panel.logExpanded
                    }
                }

                SectionLabel {
                    ui: panel.ui
                    Layout.topMargin: 2
                    text: "本机驱动组件"
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 132
                    radius: 10
                    color: panel.ui.surface2
                    border.width: 1
                    border.color: panel.ui.line
                    clip: true

                    ListView {
                        id: componentList
                        objectName: "componentList"
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 5
                        clip: true
                        model: panel.ui.usbDriverInventory.entries
                        ScrollBar.vertical: ScrollBar {}
                        delegate: DriverComponentRow {
                            required property var modelData
                            ui: panel.ui
                            width: componentList.width
                            entry: modelData
                        }
                    }
                }
            }
        }

        PanelFooter {
            ui: panel.ui

            UiButton {
                ui: panel.ui
                label: "重新检测"
                textSize: 12
                onTriggered: {
                    panel.ui.usbDriverInventory.refresh()
                    panel.ui.usbDrivers.refresh()
                    panel.note = "已重新检测本机驱动组件"
                }
            }
            UiButton {
                ui: panel.ui
                label: "一键检测并修复环境"
                textSize: 12
                onTriggered: panel.openManager("已打开驱动管理器，请在其中检测并修复环境")
            }
            UiButton {
                ui: panel.ui
                label: "连接当前设备"
                primary: true
                textSize: 12
                onTriggered: panel.ui.panels.open("connect")
            }
        }
    }
}
