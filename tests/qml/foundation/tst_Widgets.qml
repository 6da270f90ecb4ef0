import QtQuick
import QtQuick.Layouts
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

Item {
    id: root
    width: 720
    height: 480

    UiContext { id: ui }

    Column {
        x: 10
        y: 10
        spacing: 10

        UiButton { id: emptyButton; ui: ui }
        UiButton { id: plainButton; ui: ui; label: "关闭" }
        UiButton { id: primaryButton; ui: ui; label: "全选"; primary: true }
        UiButton { id: activeButton; ui: ui; label: "无边框 ✓"; active: true }
        UiButton { id: bothButton; ui: ui; label: "两者"; primary: true; active: true }
        UiSwitch { id: unhandledSwitch }
        SectionLabel { id: section; ui: ui; text: "连接方式" }
        UiComboBox { id: combo; ui: ui; width: 160; model: ["全部设备", "USB"] }
        UiSwitch {
            id: ownedSwitch
            property bool backEnd: false
            checked: backEnd
            onToggled: backEnd = !checked
        }
    }

    ColumnLayout {
        id: panel
        x: 200
        y: 10
        width: 500
        spacing: 0

        PanelHeader { id: titleOnly; ui: ui; title: "驱动管理" }
        PanelHeader { id: withSubtitle; ui: ui; title: "驱动管理"; subtitle: "检查驱动环境" }
        PanelFooter {
            id: longFooter
            ui: ui
            status: "很长的状态文字，".repeat(40)
            UiButton { ui: ui; label: "关闭" }
        }
        PanelFooter {
            id: quietFooter
            ui: ui
            UiButton { id: quietAction; ui: ui; label: "关闭" }
        }
    }

    SignalSpy { id: triggeredSpy; target: plainButton; signalName: "triggered" }

    TestCase {
        id: testCase
        name: "Widgets"
        when: windowShown

        function init() {
            settingsBackend.darkMode = false
            panelsBackend.close()
            // Test functions run in name order; no hover may carry over from the one before.
            leave()
        }

        // A click sends no motion; the pointer first moves over the button, then off it, so the
        // button hears it leave.
        function leave() {
            mouseMove(plainButton, 2, 2)
            mouseMove(root, root.width - 2, root.height - 2)
            tryVerify(function() { return !plainButton.hovered }, 2000, "the pointer off the buttons")
        }

        function test_emptyButtonSize() {
            compare(emptyButton.width, 56)
            compare(emptyButton.height, 32)
        }

        function test_buttonLooks_data() {
            return [
                { tag: "primary", button: primaryButton, dark: false, fill: "#0071e3", border: "#0071e3", label: "#ffffff", weight: Font.DemiBold },
                { tag: "primary wins over active", button: bothButton, dark: false, fill: "#0071e3", border: "#0071e3", label: "#ffffff", weight: Font.DemiBold },
                { tag: "active", button: activeButton, dark: false, fill: "#e4efff", border: "#0071e3", label: "#0071e3", weight: Font.DemiBold },
                { tag: "plain", button: plainButton, dark: false, fill: "#ffffff", border: "#dce3ee", label: "#202b3c", weight: Font.Medium },
                { tag: "primary dark", button: primaryButton, dark: true, fill: "#0a84ff", border: "#0a84ff", label: "#ffffff", weight: Font.DemiBold },
                { tag: "active dark", button: activeButton, dark: true, fill: "#29466a", border: "#0a84ff", label: "#0a84ff", weight: Font.DemiBold },
                { tag: "plain dark", button: plainButton, dark: true, fill: "#222a3a", border: "#354052", label: "#f3f6fb", weight: Font.Medium }
            ]
        }

        function test_buttonLooks(data) {
            settingsBackend.darkMode = data.dark
            const label = Probes.named(testCase, data.button, "buttonLabel")
            compare(String(data.button.color), data.fill)
            compare(String(data.button.border.color), data.border)
            compare(String(label.color), data.label)
            compare(label.font.weight, data.weight)
            // What the scene graph drew: the fill beside the label, the border at the edge.
            compare(Probes.colorAt(testCase, data.button, 4, data.button.height / 2), data.fill)
            compare(Probes.colorAt(testCase, data.button, data.button.width / 2, 0), data.border)
        }

        function test_hoverLook() {
            mouseMove(plainButton, plainButton.width / 2, plainButton.height / 2)
            tryVerify(function() { return plainButton.hovered }, 2000, "the pointer over the button")
            compare(String(plainButton.color), "#edf3fb")
            settingsBackend.darkMode = true
            compare(String(plainButton.color), "#313d52")
            compare(Probes.colorAt(testCase, plainButton, 4, 16), "#313d52")
                    }

        function test_buttonClick() {
            triggeredSpy.clear()
            mouseClick(plainButton)
            compare(triggeredSpy.count, 1)
            // Disabled under the pointer, a mouse area never hears it leave (Qt 6.4).
            leave()
            plainButton.enabled = false
            mouseClick(plainButton)
            compare(triggeredSpy.count, 1)
            plainButton.enabled = true
        }

        function test_switchNeverFlipsItself() {
            mouseClick(unhandledSwitch)
            compare(unhandledSwitch.checked, false)
            const knob = Probes.named(testCase, unhandledSwitch, "switchKnob")
            compare(knob.x, 2)
            compare(Probes.colorAt(testCase, unhandledSwitch, 36, 12), "#aab4c2")

            mouseClick(ownedSwitch)
            compare(ownedSwitch.backEnd, true)
            compare(ownedSwitch.checked, true)
            const ownedKnob = Probes.named(testCase, ownedSwitch, "switchKnob")
            tryCompare(ownedKnob, "x", 42 - 20 - 2, 2000, "the knob at the right end")
            compare(ownedKnob.width, 20)
            compare(Probes.colorAt(testCase, ownedSwitch, 4, 12), "#0071e3")
        }

        function test_sectionLabel() {
            compare(String(section.color), "#687789")
            compare(section.font.pixelSize, 11)
            compare(section.font.weight, Font.DemiBold)
            fuzzyCompare(section.font.letterSpacing, 0.4, 0.02)
            settingsBackend.darkMode = true
            compare(String(section.color), "#a1adbf")
        }

        function test_comboBoxFrame() {
            compare(combo.height, 32)
            compare(combo.leftPadding, 10)
            compare(combo.rightPadding, combo.indicator.width + 6)
            compare(combo.contentItem.text, "全部设备")
            compare(combo.contentItem.font.pixelSize, 12)
            compare(String(combo.contentItem.color), "#202b3c")
            compare(Probes.colorAt(testCase, combo, 4, 16), "#f7f9fc")
            compare(Probes.colorAt(testCase, combo, 80, 0), "#dce3ee")
            settingsBackend.darkMode = true
            compare(Probes.colorAt(testCase, combo, 4, 16), "#1d2533")
            compare(String(combo.contentItem.color), "#f3f6fb")
        }

        function test_panelHeader() {
            verify(!Probes.named(testCase, titleOnly, "panelSubtitle").visible)
            verify(Probes.named(testCase, withSubtitle, "panelSubtitle").visible)
            verify(withSubtitle.height > titleOnly.height)
            const close = Probes.named(testCase, titleOnly, "panelClose")
            compare(close.width, 24)
            panelsBackend.open("driver")
            mouseClick(close)
            compare(panelsBackend.currentPanel, "")
        }

        function test_footerElidesAfterTwoLines() {
            const status = Probes.named(testCase, longFooter, "footerStatus")
            compare(status.width, 360)
            compare(status.lineCount, 2)
            verify(status.truncated)
            compare(String(status.color), "#0071e3")
        }

        function test_footerWithoutStatusKeepsActionsRight() {
            verify(!Probes.named(testCase, quietFooter, "footerStatus").visible)
            const actionRight = quietAction.mapToItem(quietFooter, quietAction.width, 0).x
            compare(actionRight, quietFooter.width - 20)
        }

        function test_themeSwitchRecoloursSameItems() {
            const line = Probes.named(testCase, withSubtitle, "panelHeaderLine")
            compare(Probes.colorAt(testCase, line, 1, 0), "#dce3ee")
            settingsBackend.darkMode = true
            compare(Probes.colorAt(testCase, line, 1, 0), "#354052")
            compare(Probes.named(testCase, withSubtitle, "panelHeaderLine"), line)
        }
    }
}
