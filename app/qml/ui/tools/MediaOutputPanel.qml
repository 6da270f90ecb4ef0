import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "output": recording the active phone to MP4, streaming it live, the video
// settings both use and the finished recordings waiting to be saved or discarded. The panel holds
// nothing of its own: every value is the controller's, and each running job keeps the phone and
// the settings it started with, so the picker only chooses the source of the next start.
Rectangle {
    id: panel

    required property var ui

    readonly property var output: ui.mediaOutput
    readonly property var sizeChoices: [{ text: "跟随来源", value: "source" }, { text: "1080P", value: "1080" },
                                        { text: "720P", value: "720" }]
    readonly property var fpsChoices: [{ text: "30", value: 30 }, { text: "60", value: 60 }]
    readonly property var encoderChoices: [{ text: "自动选择", value: "auto" }, { text: "硬件优先", value: "hardware" },
                                           { text: "软件编码", value: "software" }]
    readonly property var protocolChoices: [{ text: "RTMP", value: "rtmp" }, { text: "SRT", value: "srt" },
                                            { text: "WHIP / WebRTC", value: "whip" }]
    readonly property bool recording: value("recording") === true
    readonly property bool streaming: value("streaming") === true
    readonly property bool serviceAvailable: value("serviceAvailable") === true
    readonly property var phones: ui.devices && ui.devices.devices ? ui.devices.devices : []

    width: parent ? Math.min(680, parent.width - 48) : 680
    height: parent ? Math.min(650, parent.height - 48) : 650
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    function value(name) { return output ? output[name] : undefined }
    function text(name) { return output && output[name] !== undefined ? String(output[name]) : "" }
    function orElse(name, fallback) { const shown = text(name); return shown !== "" ? shown : fallback }

    // Clicks inside the panel never reach the host's veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    // Text typed out of range is never written; the field shows the controller's value again at
    // its next change.
    Connections {
        target: panel.output
        function onChanged() {
            bitrateField.text = panel.text("bitrate")
            urlField.text = panel.text("streamUrl")
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: panel.ui
            title: "录制与输出"
            subtitle: "当前来源的录制、推流与虚拟摄像头。"
        }

        ScrollView {
            id: scroller
            objectName: "outputScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 18
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 11

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Text { text: "目标设备 · 1 台"; color: panel.ui.ink; font.pixelSize: 12; font.weight: Font.DemiBold }
                    ActivePhonePicker {
                        objectName: "outputPhonePicker"
                        ui: panel.ui
                        Layout.fillWidth: true
                        currentId: panel.ui.devices ? String(panel.ui.devices.activeId) : ""
                    }
                    Text {
                        visible: panel.phones.length === 0
                        text: "未连接设备"
                        color: panel.ui.muted
                        font.pixelSize: 11
                    }
                }
                Text {
                    objectName: "outputSources"
                    Layout.fillWidth: true
                    visible: panel.recording || panel.streaming
                    text: "录制来源：" + panel.orElse("recordingDevice", "未开始") + " · 推流来源："
                          + panel.orElse("streamingDevice", "未开始") + "；切换目标不影响已运行的输出。"
                    textFormat: Text.PlainText
                    color: panel.ui.blue
                    font.pixelSize: 10
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: "锁定启动时的设备；默认仅视频，麦克风可在音频设置中开启。"
                    color: panel.ui.muted
                    font.pixelSize: 10
                    wrapMode: Text.WordWrap
                }

                SectionLabel { ui: panel.ui; Layout.topMargin: 2; text: "视频编码" }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 4
                        FieldCaption { ui: panel.ui; text: "输出尺寸" }
                        SettingChoiceBox { objectName: "outputSize"; ui: panel.ui; target: panel.output; choices: panel.sizeChoices; setting: "size" }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 4
                        FieldCaption { ui: panel.ui; text: "输出帧率" }
                        SettingChoiceBox {
                            objectName: "outputFps"
                            ui: panel.ui
                            target: panel.output
                            choices: panel.fpsChoices
                            setting: "fps"
                            matched: panel.value("fps") === 60 ? 60 : 30
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 4
                        FieldCaption { ui: panel.ui; text: "视频码率（Kbps）" }
                        WholeCharacterField {
                            id: bitrateField
                            objectName: "outputBitrate"
                            ui: panel.ui
                            Layout.fillWidth: true
                            validator: IntValidator { bottom: 500; top: 50000 }
                            text: panel.text("bitrate")
                            onEditingFinished: {
                                if (acceptableInput)
                                    panel.output.bitrate = parseInt(text, 10)
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 4
                        FieldCaption { ui: panel.ui; text: "编码器" }
                        SettingChoiceBox { objectName: "outputEncoder"; ui: panel.ui; target: panel.output; choices: panel.encoderChoices; setting: "encoder" }
                    }
                }

                OutputCard {
                    ui: panel.ui
                    objectName: "recordingCard"
                    title: "MP4录制"
                    line: panel.recording ? "正在录制 · " + panel.orElse("recordingDevice", "当前设备") : "未开始"
                                        buttonLabel: panel.recording ? "停止录制" : "开始录制"
                    actionEnabled: panel.serviceAvailable
                    onTriggered: panel.recording ? panel.output.stopRecording() : panel.output.startRecording()
                }

                SectionLabel { ui: panel.ui; text: "直播推流" }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 4
                        FieldCaption { ui: panel.ui; text: "推流协议" }
                        SettingChoiceBox { objectName: "outputProtocol"; ui: panel.ui; target: panel.output; choices: panel.protocolChoices; setting: "protocol" }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 4
                        FieldCaption { ui: panel.ui; text: "推流地址" }
                        WholeCharacterField {
                            id: urlField
                            objectName: "outputStreamUrl"
                            ui: panel.ui
                            Layout.fillWidth: true
                            limit: 4096
                            text: panel.text("streamUrl")
                            placeholderText: panel.value("protocol") === "srt" ? "srt://服务器:端口"
                                           : panel.value("protocol") === "whip" ? "https://服务器/whip"
                                                                                : "rtmp://服务器/应用/流名称"
                            placeholderTextColor: panel.ui.muted
                            onEditingFinished: panel.output.streamUrl = text
                        }
                    }
                }

                OutputCard {
                    ui: panel.ui
                    objectName: "streamingCard"
                    title: "直播推流"
                    line: panel.streaming ? "正在推流 · " + panel.orElse("streamingDevice", "当前设备") : "未开始"
                                        buttonLabel: panel.streaming ? "停止推流" : "开始推流"
                    actionEnabled: panel.serviceAvailable
                    onTriggered: panel.streaming ? panel.output.stopStreaming() : panel.output.startStreaming()
                }

                OutputCard {
                    ui: panel.ui
                    objectName: "virtualCameraCard"
                    title: "虚拟摄像头"
                    line: "系统 · 仅视频（输出组件未安装）"
                                        buttonLabel: "启动虚拟摄像头"
                    actionEnabled: false
                }

                SectionLabel { ui: panel.ui; text: "待保存录制" }
                Repeater {
                    objectName: "pendingRows"
                    model: panel.value("pendingRecordings") || []
                    delegate: RowLayout {
                        id: pendingRow
                        required property var modelData
                        objectName: "pendingRow"
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "pendingName"
                            Layout.fillWidth: true
                            text: String(pendingRow.modelData.name || "")
                                  + (pendingRow.modelData.recovered === true ? "（异常结束，请检查内容）" : "")
                            textFormat: Text.PlainText
                            color: panel.ui.ink
                            font.pixelSize: 10
                            elide: Text.ElideMiddle
                        }
                        UiButton {
                            objectName: "pendingSave"
                            ui: panel.ui
                            label: "保存"
                            textSize: 10
                            onTriggered: panel.output.chooseSaveRecording(String(pendingRow.modelData.path))
                        }
                        UiButton {
                            objectName: "pendingDiscard"
                            ui: panel.ui
                            label: "丢弃"
                            textSize: 10
                            onTriggered: panel.output.discardRecording(String(pendingRow.modelData.path))
                        }
                    }
                }
                Text {
                    objectName: "noPending"
                    visible: (panel.value("pendingRecordings") || []).length === 0
                    text: "暂无录制"
                    color: panel.ui.muted
                    font.pixelSize: 10
                }
                Text {
                    objectName: "outputStatus"
                    Layout.fillWidth: true
                    text: panel.orElse("status", "支持 MP4、RTMP、SRT 和 WHIP；虚拟摄像头需要另行安装输出组件。")
                    textFormat: Text.PlainText
                    color: panel.ui.blue
                    font.pixelSize: 10
                    wrapMode: Text.WordWrap
                }
            }
        }

        PanelFooter {
            ui: panel.ui
            UiButton {
                objectName: "outputAudio"
                ui: panel.ui
                label: "音频设置"
                textSize: 12
                onTriggered: panel.ui.panels.open("audio")
            }
            UiButton {
                objectName: "outputDone"
                ui: panel.ui
                label: "完成"
                textSize: 12
                onTriggered: {
                    panel.output.saveConfiguration()
                    panel.ui.panels.close()
                }
            }
        }
    }
}
