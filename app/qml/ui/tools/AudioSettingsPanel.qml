import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "audio": the mute of every mirrored phone's sound on this PC and the
// microphone preference of the next recording or stream. The switches and the box only show the
// controller's values, so a change it refuses or corrects snaps back at once.
Rectangle {
    id: panel

    required property var ui

    readonly property var audio: ui.audioSettings
    readonly property var microphoneOptions: [{ text: "不使用麦克风", value: "none" }, { text: "系统默认麦克风", value: "system" }]
    readonly property color switchOn: ui.darkMode ? "#30d158" : "#28b45a"

    width: parent ? Math.min(580, parent.width - 48) : 580
    height: parent ? Math.min(370, parent.height - 48) : 370
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    function indexOfSource(value) {
        for (let i = 0; i < microphoneOptions.length; ++i) {
            if (microphoneOptions[i].value === value)
                return i
        }
        return -1
    }

    // Clicks inside the panel never reach the host's veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: panel.ui
            title: "音频设置"
            subtitle: "电脑端播放声音与输出混音。"
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 46
                Text {
                    Layout.fillWidth: true
                    text: "全部设备静音"
                    color: panel.ui.ink
                    font.pixelSize: 13
                }
                UiSwitch {
                    objectName: "muteSwitch"
                    trackWidth: 32
                    trackHeight: 19
                    onColor: panel.switchOn
                    checked: panel.audio ? panel.audio.muted === true : false
                    enabled: panel.audio ? panel.audio.serviceAvailable === true : false
                    onToggled: panel.audio.muteAll(!(panel.audio.muted === true))
                }
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: panel.ui.line }
            Text {
                objectName: "audioStatus"
                Layout.fillWidth: true
                Layout.topMargin: 10
                text: panel.audio && String(panel.audio.status || "") !== "" ? String(panel.audio.status)
                                                                             : "静音控制电脑端的全部手机投屏声音。"
                textFormat: Text.PlainText
                color: panel.ui.blue
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.topMargin: 14
                text: "麦克风"
                color: panel.ui.muted
                font.pixelSize: 11
            }
            UiComboBox {
                objectName: "microphoneSource"
                ui: panel.ui
                Layout.fillWidth: true
                Layout.topMargin: 6
                model: panel.microphoneOptions
                textRole: "text"
                valueRole: "value"
                currentIndex: panel.audio ? panel.indexOfSource(String(panel.audio.microphoneSource)) : -1
                onActivated: index => {
                    panel.audio.microphoneSource = panel.microphoneOptions[index].value
                    // The box shows the controller's value again, whatever it kept.
                    currentIndex = Qt.binding(function() { return panel.audio ? panel.indexOfSource(String(panel.audio.microphoneSource)) : -1 })
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.preferredHeight: 46
                Text {
                    Layout.fillWidth: true
                    text: "混入麦克风声音"
                    color: panel.ui.ink
                    font.pixelSize: 13
                }
                UiSwitch {
                    objectName: "mixSwitch"
                    trackWidth: 32
                    trackHeight: 19
                    onColor: panel.switchOn
                    checked: panel.audio ? panel.audio.mixMicrophone === true : false
                    onToggled: panel.audio.mixMicrophone = !(panel.audio.mixMicrophone === true)
                }
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: panel.ui.line }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 10
                text: "开启麦克风后，下一次录制与推流会加入系统默认麦克风声音；手机原声暂不写入输出文件。偏好保存在本机配置文件。"
                color: panel.ui.muted
                font.pixelSize: 11
                lineHeight: 1.4
                wrapMode: Text.WordWrap
            }
            Item { Layout.fillHeight: true }
        }

        PanelFooter {
            ui: panel.ui
            UiButton {
                objectName: "audioDone"
                ui: panel.ui
                label: "完成"
                textSize: 12
                onTriggered: panel.ui.panels.close()
            }
        }
    }
}
