import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The end of the diagnostic log file, refreshed every second while the dialog is shown, with the
// file's path for copying. The text is the log view's; the dialog only shows and follows it.
Rectangle {
    id: dialog

    required property var ui
    property bool followLatest: true

    function scrollToLatest() {
        if (!visible || !followLatest)
            return
        // After the text area has laid out the new text.
        nextTurn.restart()
    }

    Timer {
        id: nextTurn
        interval: 0
        onTriggered: {
            if (!dialog.visible || !dialog.followLatest)
                return
            const flick = logScroll.contentItem
            flick.contentY = Math.max(0, flick.contentHeight - flick.height)
        }
    }

    width: Math.min(660, (parent ? parent.width : 740) - 80)
    height: Math.min(560, (parent ? parent.height : 650) - 90)
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    onVisibleChanged: {
        if (!visible)
            return
        ui.logs.refresh()
        scrollToLatest()
    }

    Timer {
        objectName: "logRefreshTimer"
        interval: 1000
        repeat: true
        running: dialog.visible
        onTriggered: dialog.ui.logs.refresh()
    }

    Connections {
        target: dialog.ui.logs
        function onTextChanged() { dialog.scrollToLatest() }
    }

    MouseArea {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: dialog.ui
            title: "运行日志"
            subtitle: "隐藏周期刷新记录；TXT 文件保留完整日志。"
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 18
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    text: "TXT 文件位置"
                    color: dialog.ui.muted
                    font.pixelSize: 11
                }
                TextField {
                    objectName: "logPathField"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    text: dialog.ui.logs.filePath
                    color: dialog.ui.ink
                    font.pixelSize: 11
                    leftPadding: 8
                    background: Rectangle {
                        radius: 8
                        color: dialog.ui.surface2
                        border.width: 1
                        border.color: dialog.ui.line
                    }
                }
                UiButton {
                    objectName: "copyLogPath"
                    ui: dialog.ui
                    label: "复制路径"
                    textSize: 11
                    onTriggered: dialog.ui.logs.copyPath()
                }
            }

            ScrollView {
                id: logScroll
                objectName: "logScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                TextArea {
                    objectName: "logText"
                    readOnly: true
                    selectByMouse: true
                    text: dialog.ui.logs.text
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    color: dialog.ui.ink
                    font.family: "Consolas"
                    font.pixelSize: 11
                    background: Rectangle {
                        radius: 9
                        color: dialog.ui.surface2
                        border.width: 1
                        border.color: dialog.ui.line
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    text: "每秒更新，显示文件末尾约 96 KB"
                    color: dialog.ui.muted
                    font.pixelSize: 10
                }
                Item { Layout.fillWidth: true }
                UiButton {
                    objectName: "followLatest"
                    ui: dialog.ui
                    label: dialog.followLatest ? "跟随最新 ✓" : "跟随最新"
                    active: dialog.followLatest
                    textSize: 11
                    onTriggered: {
                        dialog.followLatest = !dialog.followLatest
                        dialog.scrollToLatest()
                    }
                }
                UiButton {
                    objectName: "refreshLog"
                    ui: dialog.ui
                    label: "刷新"
                    textSize: 11
                    onTriggered: dialog.ui.logs.refresh()
                }
            }
        }

        PanelFooter {
            ui: dialog.ui

            UiButton {
                ui: dialog.ui
                label: "完成"
                textSize: 12
                onTriggered: dialog.ui.panels.close()
            }
        }
    }
}
