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
        name: "StoredSettings"
        when: windowShown

        property var dialog: Probes.named(testCase, host, "settingsDialog")

        function card(name) { return Probes.named(testCase, dialog, name) }

        function test_valuesOutsideTheRanges() {
            panelsBackend.open("settings")
            // Stored 2000 and quality 9 are shown at their limits.
            compare(Probes.named(testCase, card("independentSizeCard"), "sizeValue").text, "1280 px")
            compare(Probes.named(testCase, card("independentQualityCard"), "qualityText").text, "原画")
            compare(Probes.named(testCase, card("groupQualityCard"), "qualityText").text, "蓝光 1280P")
        }

        function test_valueOffTheGrid() {
            panelsBackend.open("settings")
            const size = card("groupSizeCard")
            const slider = Probes.named(testCase, size, "sizeSlider")
            compare(Probes.named(testCase, size, "sizeValue").text, "500 px")
            compare(slider.value, 500)
            fuzzyCompare(slider.position, (500 - 240) / 1040, 0.001)
            // The first move snaps to a step.
            const y = slider.height / 2
            const x = slider.leftPadding + slider.visualPosition * slider.availableWidth
            mousePress(slider, x, y)
            mouseMove(slider, x + slider.availableWidth * 30 / 1040, y)
            mouseRelease(slider, x + slider.availableWidth * 30 / 1040, y)
            compare(settingsBackend.groupSize % 40, 0, "the size is on the 40-px grid")
            compare(Probes.named(testCase, size, "sizeValue").text, settingsBackend.groupSize + " px")
        }
    }
}
