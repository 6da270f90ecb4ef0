import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "actions": one system action for the target phones and the outcome per
// phone. Choosing an action only marks it; "执行操作" sends it. The choice and the hint stay for
// the whole run, since the host creates the panel once; everything else is the controller's.
Rectangle {
    id: panel

    required property var ui

    readonly property var actionsBackend: ui.deviceActions
    readonly property var targetIds: actionsBackend && actionsBackend.targetIds ? actionsBackend.targetIds : []
    readonly property var targets: actionsBackend && actionsBackend.targets ? actionsBackend.targets : []
    readonly property var results: actionsBackend && actionsBackend.results ? actionsBackend.results : []
    readonly property int readyCount: actionsBackend && actionsBackend.readyCount !== undefined ? actionsBackend.readyCount : 0
    readonly property bool busy: actionsBackend ? actionsBackend.busy === true : false
    readonly property string controllerStatus: actionsBackend && actionsBackend.status !== undefined ? String(actionsBackend.status) : ""
    readonly property var choices: [
        { title: "返回主屏幕", action: "home", detail: "底部上滑" },
        { title: "App 切换器", action: "appSwitcher", detail: "底部上滑并停留" },
        { title: "控制中心", action: "controlCenter", detail: "右上角下滑" },
        { title: "通知中心", action: "notifications", detail: "左上角下滑" },
        { title: "音量增大", action: "volumeUp", detail: "USB 系统按键" },
        { title: "音量减小", action: "volumeDown", detail: "USB 系统按键" },
        { title: "锁屏", action: "lock", detail: "USB 系统按键" }
    ]

    property string selectedAction: "home"
    property string hint: ""

    width: parent ? Math.min(580, parent.width - 48) : 580
    // 590 high, or what the content needs where the seven buttons and the result box's least
    // height do not fit in 590; never more than the host less 48.
    height: parent ? Math.min(Math.max(590, content.implicitHeight), parent.height - 48) : 590
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    function supports(action) {
        return actionsBackend ? actionsBackend.supports(action) === true : false
    }

    // Clicks inside the card never reach the veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: panel.ui
            title: "设备操作"
            subtitle: "向所选设备执行操作"
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 18
            spacing: 11

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Text {
                    objectName: "actionsTargetCount"
                    text: "目标设备 · " + panel.targetIds.length + " 台"
                    color: panel.ui.ink
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "actionsReadyCount"
                    text: "可控制 " + panel.readyCount
                    color: panel.ui.blue
                    font.pixelSize: 11
                }
                Item { Layout.fillWidth: true }
                UiButton {
                    objectName: "actionsSelectAll"
                    ui: panel.ui
                    label: "全选"
                    onTriggered: panel.ui.devices.selectVisible()
                }
                UiButton {
                    objectName: "actionsClear"
                    ui: panel.ui
                    label: "清空"
                    onTriggered: panel.ui.devices.clearSelection()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 74
                radius: 10
                color: panel.ui.surface2
                border.width: 1
                border.color: panel.ui.line
                clip: true

                Flow {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 7

                    Repeater {
                        model: panel.targets

                        Rectangle {
                            required property var modelData
                            readonly property bool ready: modelData.ready === true

                            objectName: "actionsChip"
                            width: 92
                            height: 24
                            radius: 7
                            color: panel.ui.surface
                            border.width: 1
                            border.color: panel.ui.line

                            Row {
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 8)
                                spacing: 5

                                Rectangle {
                                    objectName: "actionsChipDot"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 6
                                    height: 6
                                    radius: 3
                                    color: ready ? "#28b45a" : "#d99400"
                                }
                                Text {
                                    objectName: "actionsChipText"
                                    width: Math.min(implicitWidth, 92 - 8 - 11)
                                    text: String(modelData.id) + (ready ? "" : " · 未就绪")
                                    textFormat: Text.PlainText
                                    color: panel.ui.ink
                                    font.pixelSize: 10
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "actionsNoTargets"
                    anchors.centerIn: parent
                    visible: panel.targets.length === 0
                    text: "没有已选设备，请先在设备墙选择 iPhone。"
                    color: panel.ui.muted
                    font.pixelSize: 11
                }
            }

            SectionLabel { ui: panel.ui; text: "选择操作" }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 8
                columnSpacing: 8

                Repeater {
                    model: panel.choices

                    Rectangle {
                        id: choice
                        required property var modelData
                        readonly property bool chosen: panel.selectedAction === modelData.action

                        objectName: "action_" + modelData.action
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        radius: 9
                        enabled: !panel.busy && panel.supports(modelData.action)
                        opacity: enabled ? 1 : 0.45
                        color: chosen ? (panel.ui.darkMode ? "#29466a" : "#e5f0ff") : panel.ui.surface2
                        border.width: 1
                        border.color: chosen ? panel.ui.blue : panel.ui.line

                        Column {
                            anchors.centerIn: parent
                            spacing: 2
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: choice.modelData.title
                                color: choice.chosen ? panel.ui.blue : panel.ui.ink
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: choice.modelData.detail
                                color: panel.ui.muted
                                font.pixelSize: 9
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                panel.selectedAction = choice.modelData.action
                                panel.hint = "已选择「" + choice.modelData.title + "」，点击执行操作"
                            }
                        }
                    }
                }
            }

            SectionLabel { ui: panel.ui; text: "执行结果" }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 78
                radius: 9
                color: panel.ui.surface2
                border.width: 1
                border.color: panel.ui.line

                ListView {
                    objectName: "actionsResults"
                    anchors.fill: parent
                    anchors.margins: 8
                    clip: true
                    spacing: 3
                    boundsBehavior: Flickable.StopAtBounds
                    model: panel.results

                    delegate: Text {
                        required property var modelData
                        readonly property bool success: modelData.success === true
                        readonly property string id: modelData.id !== undefined && String(modelData.id) !== "" ? String(modelData.id) : "设备"

                        objectName: "actionsResultLine"
                        width: ListView.view.width
                        height: 22
                        verticalAlignment: Text.AlignVCenter
                        text: (success ? "✓ " : "! ") + id + " · " + (modelData.message !== undefined ? String(modelData.message) : "")
                        textFormat: Text.PlainText
                        color: success ? "#28b45a" : panel.ui.muted
                        font.pixelSize: 10
                        elide: Text.ElideRight
                    }
                }

                Text {
                    objectName: "actionsNoResults"
                    anchors.centerIn: parent
                    visible: panel.results.length === 0
                    text: "尚无操作记录"
                    color: panel.ui.muted
                    font.pixelSize: 10
                }
            }
        }

        PanelFooter {
            ui: panel.ui
            status: panel.hint !== "" ? panel.hint : panel.controllerStatus
            UiButton {
                objectName: "actionsCancel"
                ui: panel.ui
                label: "取消"
                textSize: 12
                onTriggered: panel.ui.panels.close()
            }
            UiButton {
                objectName: "actionsExecute"
                ui: panel.ui
                primary: true
                label: "执行操作"
                textSize: 12
                enabled: panel.targetIds.length > 0 && panel.readyCount > 0 && !panel.busy
                         && panel.supports(panel.selectedAction)
                opacity: enabled ? 1 : 0.45
                onTriggered: {
                    panel.hint = ""
                    panel.actionsBackend.execute(panel.selectedAction)
                }
            }
        }
    }
}
