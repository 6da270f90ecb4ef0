import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

Item {
    width: 1000
    height: 800

    UiContext { id: ui }
    PanelDialog { id: host; ui: ui; anchors.fill: parent }

    TestCase {
        id: testCase
        name: "SettingsFirstStart"
        when: windowShown

        function test_defaults() {
            compare(testBed.readConfigFile().indexOf("display"), -1, "no stored display settings")
            panelsBackend.open("settings")
            const dialog = Probes.named(testCase, host, "settingsDialog")
            compare(Probes.named(testCase, dialog, "autoConnectMode").displayText, "投屏并连接 USB 控制")
            compare(ui.darkMode, false)
            compare(Probes.colorAt(testCase, dialog, dialog.width / 2, 4), "#ffffff")
            const switches = ["darkModeCard", "sidebarCard", "framelessCard"].map(function(name) {
                return Probes.named(testCase, Probes.named(testCase, dialog, name), "settingSwitch").checked
            })
            compare(switches, [false, true, false])
            compare(Probes.named(testCase, Probes.named(testCase, dialog, "independentSizeCard"), "sizeValue").text, "640 px")
            compare(Probes.named(testCase, Probes.named(testCase, dialog, "groupSizeCard"), "sizeValue").text, "480 px")
            compare(Probes.named(testCase, Probes.named(testCase, dialog, "independentQualityCard"), "qualityText").text, "流畅 480P")
            compare(Probes.named(testCase, Probes.named(testCase, dialog, "groupQualityCard"), "qualityText").text, "高清 720P")
        }
    }
}
