import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The workbench's stored preferences. Every control is bound to its back-end property and writes
// it at once; the back ends store it, so there is no apply step and "完成" only closes.
Rectangle {
    id: dialog

    required property var ui
    readonly property var qualityNames: ["流畅 480P", "高清 720P", "超清 1080P", "蓝光 1280P", "极清 1980P", "原画"]

    width: Math.min(680, (parent ? parent.width : 716) - 36)
    height: Math.min(680, (parent ? parent.height : 716) - 36)
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    MouseArea {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DialogHead {
            ui: dialog.ui
            title: "设置"
            subtitle: "外观、投屏窗口与截图保存位置"
        }

        ScrollView {
            id: scroll
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 12

                Item { Layout.preferredHeight: 1 }

                SettingsCard {
                    ui: dialog.ui
                    Layout.preferredHeight: 94

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 6
                        Text {
                            text: "自动连接模式"
                            color: dialog.ui.ink
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                        UiComboBox {
                            objectName: "autoConnectMode"
                            ui: dialog.ui
                            Layout.fillWidth: true
                            model: ["仅投屏", "投屏并连接 USB 控制"]
                            currentIndex: dialog.ui.settings.autoUsbControl ? 1 : 0
                            onActivated: function(index) { dialog.ui.settings.autoUsbControl = index === 1 }
                        }
                    }
                }

                SettingsHeading { ui: dialog.ui; text: "外观与窗口" }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    spacing: 7

                    SettingsSwitchCard {
                        ui: dialog.ui
                        objectName: "darkModeCard"
                        title: "深色主题"
                        hint: "立即切换并保存到本机配置"
                        checked: dialog.ui.settings.darkMode
                        onToggled: dialog.ui.settings.darkMode = !checked
                    }
                    SettingsSwitchCard {
                        ui: dialog.ui
                        objectName: "sidebarCard"
                        title: "设备侧栏"
                        hint: "显示快捷功能、显示参数和分组列表"
                        checked: dialog.ui.settings.sidebarVisible
                        onToggled: dialog.ui.settings.sidebarVisible = !checked
                    }
                    SettingsSwitchCard {
                        ui: dialog.ui
                        objectName: "framelessCard"
                        title: "独立窗口无边框"
                        hint: "隐藏独立投屏窗口的标题栏"
                        checked: dialog.ui.settings.framelessPreview
                        onToggled: dialog.ui.settings.framelessPreview = !checked
                    }
                }

                SettingsHeading { ui: dialog.ui; text: "投屏显示"; Layout.topMargin: 4 }

                GridLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 10

                    SettingsSizeCard {
                        ui: dialog.ui
                        objectName: "independentSizeCard"
                        title: "独立窗口大小"
                        value: dialog.ui.settings.independentSize
                        onMoved: function(value) { dialog.ui.settings.independentSize = value }
                    }
                    SettingsSizeCard {
                        ui: dialog.ui
                        objectName: "groupSizeCard"
                        title: "群控预览大小"
                        value: dialog.ui.settings.groupSize
                        onMoved: function(value) { dialog.ui.settings.groupSize = value }
                    }
                    SettingsQualityCard {
                        ui: dialog.ui
                        objectName: "independentQualityCard"
                        title: "独立窗口画质"
                        names: dialog.qualityNames
                        step: dialog.ui.settings.independentQuality
                        onChosen: function(step) { dialog.ui.settings.independentQuality = step }
                    }
                    SettingsQualityCard {
                        ui: dialog.ui
                        objectName: "groupQualityCard"
                        title: "群控预览画质"
                        names: dialog.qualityNames
                        step: dialog.ui.settings.groupQuality
                        onChosen: function(step) { dialog.ui.settings.groupQuality = step }
                    }
                }

                SettingsHeading { ui: dialog.ui; text: "截图保存"; Layout.topMargin: 4 }

                SettingsFolderCard {
                    ui: dialog.ui
                    Layout.bottomMargin: 16
                }
            }
        }

        DialogFoot {
            ui: dialog.ui
            hint: "设置会自动保存到本机配置文件。"
            topMargin: 10
            bottomMargin: 12

            UiButton {
                ui: dialog.ui
                label: "完成"
                primary: true
                onTriggered: dialog.ui.panels.close()
            }
        }
    }
}
