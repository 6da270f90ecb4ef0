import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "window": the independent phone windows taken together. Every value is
// the controller's, followed live; the options only show what the controller kept, so a change
// it refuses snaps back.
Rectangle {
    id: panel

    required property var ui

    readonly property var windows: ui.windowManagement
    readonly property int onlineCount: windows && windows.onlineCount !== undefined ? windows.onlineCount : 0
    readonly property int windowCount: windows && windows.windowCount !== undefined ? windows.windowCount : 0
    readonly property var actions: [
        { name: "windowOpenAll", label: "打开全部窗口", needs: "online", call: "openAll" },
        { name: "windowCloseAll", label: "关闭全部窗口", needs: "window", call: "closeAll" },
        { name: "windowRotateAll", label: "旋转全部窗口", needs: "window", call: "rotateAll" },
        { name: "windowTileAll", label: "平铺所有窗口", needs: "window", call: "tileAll" }
    ]
    readonly property var options: [
        { property: "framelessPreview", label: "无边框模式" },
        { property: "alwaysOnTop", label: "始终置顶" },
        { property: "floatAboveWorkbench", label: "悬浮于工作台上方" }
    ]

    // One count of the information section: a number above its caption.
    component CountTile: Rectangle {
        id: tile
        property int number: 0
        property color numberColour: panel.ui.muted
        property string caption: ""

        Layout.preferredWidth: 92
        Layout.preferredHeight: 66
        radius: 11
        color: panel.ui.surface2
        border.width: 1
        border.color: panel.ui.line

        Column {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4

            Text {
                objectName: "tileNumber"
                text: String(tile.number)
                color: tile.numberColour
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Text {
                text: tile.caption
                color: panel.ui.muted
                font.pixelSize: 11
            }
        }
    }

    width: parent ? Math.min(440, parent.width - 48) : 440
    height: parent ? Math.min(540, parent.height - 48) : 540
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    // Clicks inside the card, between the sections too, never reach the veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: panel.ui
            title: "独立窗口管理"
            subtitle: "统一管理所有独立窗口的操作与外观"
        }

        Flickable {
            id: scroller
            objectName: "windowScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: sections.implicitHeight + 4
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: sections
                x: 20
                y: 2
                width: scroller.width - 40
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    SectionLabel { ui: panel.ui; text: "窗口操作" }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        rowSpacing: 10
                        columnSpacing: 10

                        Repeater {
                            model: panel.actions

                            UiButton {
                                required property var modelData
                                objectName: modelData.name
                                Layout.fillWidth: true
                                ui: panel.ui
                                label: modelData.label
                                textSize: 12
                                enabled: modelData.needs === "online" ? panel.onlineCount > 0 : panel.windowCount > 0
                                opacity: enabled ? 1 : 0.45
                                onTriggered: panel.windows[modelData.call]()
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    SectionLabel { ui: panel.ui; text: "窗口外观" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0

                        Repeater {
                            model: panel.options

                            WindowOptionRow {
                                required property var modelData
                                required property int index
                                objectName: "windowOption_" + modelData.property
                                Layout.fillWidth: true
                                ui: panel.ui
                                label: modelData.label
                                separator: index < panel.options.length - 1
                                checked: panel.windows ? panel.windows[modelData.property] === true : false
                                onToggled: on => panel.windows[modelData.property] = on
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 2
                    spacing: 10

                    SectionLabel { ui: panel.ui; text: "窗口信息" }
                    RowLayout {
                        spacing: 10

                        CountTile {
                            objectName: "windowCountTile"
                            number: panel.windowCount
                            numberColour: panel.ui.muted
                            caption: "打开的窗口"
                        }
                        CountTile {
                            objectName: "onlineCountTile"
                            number: panel.onlineCount
                            numberColour: "#28b45a"
                            caption: "在线设备"
                        }
                    }
                }
            }
        }

        PanelFooter {
            ui: panel.ui
            status: panel.windows && panel.windows.status !== undefined ? String(panel.windows.status) : ""
            UiButton {
                objectName: "windowDone"
                ui: panel.ui
                label: "完成"
                textSize: 12
                onTriggered: panel.ui.panels.close()
            }
        }
    }
}
