import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "TextRequests.js" as Requests
import Tavrin_iPhone

// The panel of the key "text": one text typed once and pasted on every selected phone whose
// control is ready and takes text. It follows each request until the phone side answers. The
// dialog lives as long as the host: hiding it cancels nothing, and answers to requests sent
// before a later showing are still counted.
Rectangle {
    id: dialog

    required property var ui

    readonly property var devices: ui.devices
    readonly property var control: ui.control
    readonly property var targets: {
        const ids = devices && devices.selectedIds ? devices.selectedIds : []
        const found = []
        for (let i = 0; i < ids.length; ++i) {
            const record = devices.deviceById(ids[i])
            if (record && record.id !== undefined && String(record.id) !== "")
                found.push(record)
        }
        return found
    }
    readonly property int readyCount: {
        let count = 0
        for (let i = 0; i < targets.length; ++i) {
            if (Requests.takesText(stateOf(targets[i].id)))
                ++count
        }
        return count
    }
    readonly property bool sending: Object.keys(pending).length > 0

    property var outcomes: ({})
    property var pending: ({})
    property int requestCounter: 0
    property int completed: 0
    property int failed: 0
    property string result: "等待发送"
    property alias text: input.text

    width: parent ? Math.min(580, parent.width - 36) : 580
    height: parent ? Math.min(470, parent.height - 36) : 470
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    function stateOf(id) {
        const states = control ? control.states : undefined
        return states && states[id] ? states[id] : ({})
    }

    onVisibleChanged: {
        if (!visible)
            return
        result = "等待发送"
        completed = 0
        failed = 0
        outcomes = ({})
    }

    function send() {
        const typed = input.text
        if (typed.trim() === "") {
            result = "请输入要发送的文字。"
            return
        }
        if (readyCount === 0) {
            result = "所选设备的 USB 控制尚未就绪。"
            return
        }
        if (sending)
            return
        completed = 0
        failed = 0
        const nextOutcomes = {}
        const nextPending = Object.assign({}, pending)
        let queued = 0
        let refused = 0
        for (let i = 0; i < targets.length; ++i) {
            const id = String(targets[i].id)
            if (!Requests.takesText(stateOf(id)))
                continue
            requestCounter += 1
            const requestId = Requests.requestId(Date.now(), requestCounter, id)
            if (control.sendText(id, typed, requestId)) {
                nextPending[requestId] = id
                nextOutcomes[id] = "发送中"
                ++queued
            } else {
                nextOutcomes[id] = "发送失败"
                ++refused
            }
        }
        failed = refused
        pending = nextPending
        outcomes = nextOutcomes
        result = Requests.sendingLine(queued)
    }

    function answer(id, requestId, success) {
        if (pending[requestId] === undefined)
            return
        const nextPending = Object.assign({}, pending)
        delete nextPending[requestId]
        const nextOutcomes = Object.assign({}, outcomes)
        nextOutcomes[id] = success ? "桥接已执行" : "发送失败"
        if (success)
            completed += 1
        else
            failed += 1
        pending = nextPending
        outcomes = nextOutcomes
        if (!sending)
            result = Requests.summaryLine(completed, failed)
    }

    Connections {
        target: dialog.control
        ignoreUnknownSignals: true
        function onTextResult(id, requestId, success, code) {
            dialog.answer(String(id), String(requestId), success === true)
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 12
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    Layout.fillWidth: true
                    text: "文本输入"
                    textFormat: Text.PlainText
                    color: dialog.ui.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    text: "向所选设备分发文字。"
                    textFormat: Text.PlainText
                    color: dialog.ui.muted
                    font.pixelSize: 11
                }
            }
            UiButton {
                objectName: "textCross"
                Layout.alignment: Qt.AlignTop
                ui: dialog.ui
                label: "✕"
                onTriggered: dialog.ui.panels.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: dialog.ui.line
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 10

            Text {
                objectName: "targetLine"
                text: "目标设备 · " + dialog.targets.length + " 台（控制就绪 " + dialog.readyCount + " 台）"
                textFormat: Text.PlainText
                color: dialog.ui.muted
                font.pixelSize: 12
            }

            Rectangle {
                id: targetBox
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                radius: 10
                color: dialog.ui.surface2
                border.width: 1
                border.color: dialog.ui.line
                clip: true

                Text {
                    objectName: "noTargets"
                    anchors.centerIn: parent
                    visible: dialog.targets.length === 0
                    text: "未选中设备：请先在主页勾选目标手机"
                    textFormat: Text.PlainText
                    color: dialog.ui.muted
                    font.pixelSize: 12
                }
                Flow {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 6
                    visible: dialog.targets.length > 0

                    Repeater {
                        objectName: "chips"
                        model: dialog.targets
                        delegate: TextTargetChip {
                            required property var modelData
                            readonly property var controlState: dialog.stateOf(modelData.id)
                            ui: dialog.ui
                            maximumWidth: targetBox.width - 20
                            takesText: Requests.takesText(controlState)
                            label: String(modelData.id) + " · " + String(modelData.name || "") + " · "
                                   + Requests.chipWord(controlState, dialog.outcomes[String(modelData.id)])
                        }
                    }
                }
            }

            Text {
                Layout.topMargin: 6
                text: "输入内容"
                textFormat: Text.PlainText
                color: dialog.ui.muted
                font.pixelSize: 12
            }

            // 130 high where the dialog has the room; it gives way first when the result line wraps.
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 96
                Layout.maximumHeight: 130
                radius: 8
                color: dialog.ui.surface2
                border.width: input.activeFocus ? 2 : 1
                border.color: input.activeFocus ? dialog.ui.blue : dialog.ui.line

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 9

                    TextArea {
                        id: input
                        objectName: "textInput"
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        placeholderText: "输入文字，Ctrl + Enter 发送"
                        placeholderTextColor: dialog.ui.muted
                        color: dialog.ui.ink
                        font.pixelSize: 12
                        padding: 0
                        background: null
                        // Return with Ctrl sends (other modifiers may be held too); the keypad's
                        // Enter is another key and, like Return alone, breaks the line.
                        Keys.onPressed: event => {
                            if (event.key === Qt.Key_Return && (event.modifiers & Qt.ControlModifier)) {
                                event.accepted = true
                                dialog.send()
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "resultLine"
                Layout.fillWidth: true
                text: dialog.result + (dialog.targets.length > 0 ? "  请先点选手机输入框；发送会替换手机剪贴板文字。" : "")
                textFormat: Text.PlainText
                color: dialog.failed > 0 ? "#c44b42" : dialog.ui.blue
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: dialog.ui.line
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 10

            Item { Layout.fillWidth: true }
            UiButton {
                objectName: "clearButton"
                ui: dialog.ui
                label: "清空"
                onTriggered: input.clear()
            }
            UiButton {
                objectName: "sendButton"
                ui: dialog.ui
                primary: true
                label: dialog.sending ? "发送中…" : "发送到所选设备"
                enabled: dialog.readyCount > 0 && !dialog.sending && input.text.trim() !== ""
                opacity: enabled ? 1 : 0.48
                onTriggered: dialog.send()
            }
        }
    }
}
