import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone
import "DiagnosticsLevels.js" as Levels
import "DiagnosticsRows.js" as Rows

// How far one phone has come from USB detection to mirrored and controllable, and the PC's driver
// environment: six check rows, four counters and the driver components. It starts and stops
// nothing; it only asks the back ends to refresh and re-check and shows what they publish.
Rectangle {
    id: dialog

    required property var ui
    property string targetDeviceId: ""
    readonly property var targetDevice: {
        const list = ui.devices.devices
        return list !== undefined ? ui.devices.deviceById(targetDeviceId) : ({})
    }
    readonly property var preflight: recordOf(ui.usbPreflight.results)
    readonly property var workflowState: recordOf(ui.workflow.statuses)
    readonly property var controlState: recordOf(ui.control.states)
    readonly property string projectionState: {
        const statuses = ui.projection.statuses
        return statuses && statuses[targetDeviceId] !== undefined ? String(statuses[targetDeviceId]) : ""
    }
    readonly property var rows: diagnosticsRows()
    readonly property var tiles: {
        const count = (ui.devices.devices || []).length
        return [
            { label: "已发现设备", value: count, level: count !== 0 ? "ok" : "warn" },
            { label: "正在投屏", value: ui.devices.castingCount, level: "wait" },
            { label: "控制就绪", value: ui.devices.readyCount, level: "ok" },
            { label: "已选择", value: (ui.devices.selectedIds || []).length, level: "wait" }
        ]
    }

    function recordOf(map) {
        return map && map[targetDeviceId] ? map[targetDeviceId] : ({})
    }
    function statusColor(level) { return Levels.color(level, ui.blue) }
    function statusFill(level) { return Levels.fill(level, ui.darkMode) }
    function levelForDriver(entry) { return Levels.forDriver(entry) }

    function diagnosticsRows() {
        // The projection's activity has no change signal of its own: its status texts change with it.
        const statuses = ui.projection.statuses
        return Rows.rows({
            device: targetDevice,
            preflight: preflight,
            workflow: workflowState,
            control: controlState,
            discoveryStatus: ui.usbDiscovery.status,
            deviceCount: (ui.devices.devices || []).length,
            projectionRunning: statuses !== undefined && targetDeviceId !== "" && ui.projection.active(targetDeviceId),
            projectionState: projectionState
        })
    }

    function refreshChecks() {
        ui.usbDiscovery.refresh()
        ui.usbDrivers.refresh()
        ui.usbDriverInventory.refresh()
        if (targetDeviceId === "")
            return
        ui.usbPreflight.check(targetDeviceId)
        ui.control.inspect(targetDeviceId)
    }

    width: Math.min(760, (parent ? parent.width : 796) - 36)
    height: Math.min(660, (parent ? parent.height : 696) - 36)
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    onVisibleChanged: {
        if (!visible)
            return
        const selected = ui.devices.selectedIds || []
        targetDeviceId = selected.length > 0 ? String(selected[0]) : String(ui.devices.activeId || "")
        refreshChecks()
    }

    MouseArea {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DialogHead {
            ui: dialog.ui
            title: "连接诊断"
            subtitle: "读取设备、投屏、控制和驱动的实时状态"
        }

        ScrollView {
            id: scroll
            objectName: "diagnosticsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 14

                Item { Layout.preferredHeight: 1 }

                // Rows of Repeaters sit in positioners, not layouts, their widths bound to the
                // scroll area: Qt 6.4's layout engine can read a row the Repeater has just deleted
                // when the rows are rebuilt during a relayout (a crash as phones come and go).
                Grid {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    columns: 4
                    rowSpacing: 8
                    columnSpacing: 8

                    Repeater {
                        model: dialog.tiles
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "summaryTile"
                            width: (scroll.availableWidth - 40 - 3 * 8) / 4
                            height: 64
                            radius: 10
                            color: dialog.ui.surface2
                            border.width: 1
                            border.color: dialog.ui.line

                            Column {
                                anchors.centerIn: parent
                                spacing: 3
                                Text {
                                    objectName: "tileValue"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: String(modelData.value)
                                    color: dialog.statusColor(modelData.level)
                                    font.pixelSize: 18
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: modelData.label
                                    color: dialog.ui.muted
                                    font.pixelSize: 10
                                }
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    spacing: 10

                    Text {
                        text: "诊断设备"
                        color: dialog.ui.muted
                        font.pixelSize: 12
                    }
                    DiagnosticsDevicePicker {
                        objectName: "devicePicker"
                        ui: dialog.ui
                        Layout.fillWidth: true
                        Layout.preferredHeight: 34
                        targetId: dialog.targetDeviceId
                        onPicked: function(id) {
                            dialog.targetDeviceId = id
                            dialog.refreshChecks()
                        }
                    }
                    Text {
                        objectName: "targetSource"
                        visible: dialog.targetDevice && dialog.targetDevice.id !== undefined && String(dialog.targetDevice.id) !== ""
                        text: dialog.targetDevice && dialog.targetDevice.source !== undefined ? String(dialog.targetDevice.source) : ""
                        textFormat: Text.PlainText
                        color: dialog.ui.blue
                        font.pixelSize: 11
                    }
                }

                Text {
                    Layout.leftMargin: 20
                    text: "设备链路"
                    color: dialog.ui.ink
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }

                Column {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    spacing: 7

                    Repeater {
                        model: dialog.rows
                        delegate: DiagnosticsCheckRow {
                            required property var modelData
                            ui: dialog.ui
                            width: scroll.availableWidth - 40
                            row: modelData
                            pillColor: dialog.statusColor(modelData.level)
                            pillFill: dialog.statusFill(modelData.level)
                            pillWord: Levels.word(modelData.level)
                        }
                    }
                }

                Text {
                    Layout.leftMargin: 20
                    text: "驱动与系统服务"
                    color: dialog.ui.ink
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }

                Column {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 16
                    spacing: 6

                    Repeater {
                        model: dialog.ui.usbDriverInventory.entries
                        delegate: DiagnosticsDriverRow {
                            required property var modelData
                            readonly property string level: dialog.levelForDriver(modelData)
                            ui: dialog.ui
                            width: scroll.availableWidth - 40
                            entry: modelData
                            pillColor: dialog.statusColor(level)
                            pillFill: dialog.statusFill(level)
                        }
                    }
                    Text {
                        objectName: "driverEnvironmentStatus"
                        width: scroll.availableWidth - 40
                        text: dialog.ui.usbDrivers.status ? String(dialog.ui.usbDrivers.status) : "正在检查 Apple USB 服务…"
                        textFormat: Text.PlainText
                        color: dialog.ui.muted
                        font.pixelSize: 10
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }

        DialogFoot {
            ui: dialog.ui
            hint: "可查看运行日志定位检查过程。"

            UiButton {
                ui: dialog.ui
                label: "运行日志"
                onTriggered: dialog.ui.panels.open("logs")
            }
            UiButton {
                ui: dialog.ui
                label: "驱动管理"
                onTriggered: dialog.ui.usbDrivers.openManagerFor(
                                 dialog.targetDevice && dialog.targetDevice.udid ? String(dialog.targetDevice.udid) : "")
            }
            UiButton {
                ui: dialog.ui
                label: "重新检查"
                primary: true
                onTriggered: dialog.refreshChecks()
            }
        }
    }
}
