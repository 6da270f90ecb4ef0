import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

// The audio panel over the real audio settings controller: it shows only the controller's values,
// so a switch the controller refuses snaps back, and what it stores survives the panel.
Item {
    id: root
    width: 800
    height: 600

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        AudioSettingsPanel { id: panel; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        name: "AudioSettingsPanel"
        when: windowShown

        function named(name) { return Probes.named(this, panel, name) }
        function stored() { return JSON.parse(testBed.readConfigFile() || "{}").audio || {} }

        // Runs first: the controller has said nothing yet.
        function test_a_withoutAStatusTheHintShows() {
            compare(named("audioStatus").text, "静音控制电脑端的全部手机投屏声音。")
            compare(named("microphoneSource").currentText, "不使用麦克风")
            verify(!named("muteSwitch").checked)
            verify(named("muteSwitch").enabled)
        }

        function test_muteAllAndBack() {
            mouseClick(named("muteSwitch"))
            verify(audioSettingsBackend.muted)
            verify(named("muteSwitch").checked)
            compare(named("audioStatus").text, "全部投屏已静音（新连接设备同样生效）")
            testBed.saveConfig()
            compare(stored().muted, true)
            mouseClick(named("muteSwitch"))
            verify(!named("muteSwitch").checked)
            compare(named("audioStatus").text, "已恢复全部投屏声音")
        }

        function test_mixWithoutAMicrophoneSnapsBack() {
            audioSettingsBackend.microphoneSource = "none"
            const before = named("audioStatus").text
            mouseClick(named("mixSwitch"))
            verify(!audioSettingsBackend.mixMicrophone)
            verify(!named("mixSwitch").checked, "the switch shows the controller's refusal")
            compare(named("audioStatus").text, before, "nothing changed, the status neither")
        }

        function test_microphoneChoiceAndMix() {
            const box = named("microphoneSource")
            box.activated(1)
            compare(audioSettingsBackend.microphoneSource, "system")
            compare(box.currentText, "系统默认麦克风")
            compare(named("audioStatus").text, "使用系统默认麦克风")
            mouseClick(named("mixSwitch"))
            verify(named("mixSwitch").checked)
            compare(named("audioStatus").text, "已保存麦克风混音偏好")
            box.activated(0)
            compare(audioSettingsBackend.microphoneSource, "none")
            verify(!named("mixSwitch").checked, "no microphone turns the mix off")
            testBed.saveConfig()
            compare(stored().microphoneSource, "none")
            compare(stored().mixMicrophone, false)
        }

        function test_theBoxFollowsTheControllerAfterAChoice() {
            const box = named("microphoneSource")
            box.activated(1)
            audioSettingsBackend.microphoneSource = "none"
            compare(box.currentText, "不使用麦克风", "a choice does not cut the box loose from the controller")
        }

        function test_doneCloses() {
            panelsBackend.open("audio")
            mouseClick(named("audioDone"))
            compare(panelsBackend.currentPanel, "")
        }
    }
}
