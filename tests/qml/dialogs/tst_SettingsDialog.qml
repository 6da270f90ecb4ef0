import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Finders.js" as Finders

Item {
    id: root
    width: 1000
    height: 800

    UiContext { id: ui }
    PanelDialog { id: host; ui: ui; anchors.fill: parent }

    TestCase {
        id: testCase
        name: "SettingsDialog"
        when: windowShown

        property var dialog: Probes.named(testCase, host, "settingsDialog")

        function init() {
            settingsBackend.darkMode = false
            settingsBackend.autoUsbControl = true
            settingsBackend.sidebarVisible = true
            settingsBackend.framelessPreview = false
            settingsBackend.independentSize = 640
            settingsBackend.groupSize = 480
            settingsBackend.independentQuality = 0
            settingsBackend.groupQuality = 1
            panelsBackend.open("settings")
            verify(dialog.visible, "the settings dialog shows for its key")
        }

        function card(name) { return Probes.named(testCase, dialog, name) }

        function test_autoConnectMode() {
            const box = card("autoConnectMode")
            compare(box.displayText, "投屏并连接 USB 控制")
            box.activated(0)
            compare(settingsBackend.autoUsbControl, false)
            compare(box.displayText, "仅投屏")
            box.activated(1)
            compare(settingsBackend.autoUsbControl, true)
        }

        function test_switches_data() {
            return [
                { tag: "dark theme", card: "darkModeCard", setting: "darkMode" },
                { tag: "sidebar", card: "sidebarCard", setting: "sidebarVisible" },
                { tag: "frameless windows", card: "framelessCard", setting: "framelessPreview" }
            ]
        }
        function test_switches(data) {
            const toggle = Probes.named(testCase, card(data.card), "settingSwitch")
            const before = settingsBackend[data.setting]
            compare(toggle.checked, before)
            mouseClick(toggle)
            compare(settingsBackend[data.setting], !before)
            compare(toggle.checked, !before)
            // A change made elsewhere moves the switch at once.
            settingsBackend[data.setting] = before
            compare(toggle.checked, before)
        }

        function test_darkThemeRecoloursTheDialog() {
            compare(Probes.colorAt(testCase, dialog, dialog.width / 2, 4), "#ffffff")
            mouseClick(Probes.named(testCase, card("darkModeCard"), "settingSwitch"))
            compare(Probes.colorAt(testCase, dialog, dialog.width / 2, 4), "#222a3a")
        }

        function test_sliderWritesEveryStep() {
            const size = card("independentSizeCard")
            const slider = Probes.named(testCase, size, "sizeSlider")
            const seen = []
            const watch = function() { seen.push(settingsBackend.independentSize) }
            settingsBackend.independentSizeChanged.connect(watch)
            const handle = slider.handle
            const y = slider.height / 2
            const startX = handle.x + handle.width / 2
            mousePress(slider, startX, y)
            const track = slider.availableWidth
            // Four steps of 40 px to the right, one at a time.
            for (let step = 1; step <= 4; ++step)
                mouseMove(slider, startX + track * step * 40 / 1040, y)
            mouseRelease(slider, startX + track * 4 * 40 / 1040, y)
            settingsBackend.independentSizeChanged.disconnect(watch)
            compare(seen, [680, 720, 760, 800])
            compare(Probes.named(testCase, size, "sizeValue").text, "800 px")
        }

        function test_qualityBoxes_data() {
            return [
                { tag: "independent", card: "independentQualityCard", setting: "independentQuality" },
                { tag: "group", card: "groupQualityCard", setting: "groupQuality" }
            ]
        }
        function test_qualityBoxes(data) {
            const box = Probes.named(testCase, card(data.card), "qualityBox")
            box.activated(5)
            compare(settingsBackend[data.setting], 5)
            compare(Probes.named(testCase, box, "qualityText").text, "原画")
            settingsBackend[data.setting] = 2
            compare(box.displayText, "超清 1080P")
        }

        function test_folderField_data() {
            return [
                { tag: "relative folder", typed: "shots/today", shown: testBed.workingFolder() + "/shots/today" },
                { tag: "blanks only", typed: "   ", shown: "" },
                { tag: "messy absolute", typed: "  /tmp//a/../b  ", shown: "/tmp/b" }
            ]
        }
        function test_folderField(data) {
            screenshotBackend.directory = "/tmp/TavrinMirror"
            const field = Probes.named(testCase, dialog, "directoryField")
            compare(field.text, "/tmp/TavrinMirror")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            typeText(data.typed)
            keyClick(Qt.Key_Return)
            const expected = data.shown !== "" ? data.shown : "/tmp/TavrinMirror"
            tryCompare(field, "text", expected, 2000, "the field shows the folder the back end took")
            compare(screenshotBackend.directory, expected)
        }

        function test_folderButtons() {
            const chooses = screenshotBackend.fakeChooses()
            const opens = screenshotBackend.fakeOpens()
            const flick = Probes.named(testCase, dialog, "settingsScroll").contentItem
            flick.contentY = Math.max(0, flick.contentHeight - flick.height)
            mouseClick(Finders.button(testCase, dialog, "浏览"))
            mouseClick(Finders.button(testCase, dialog, "打开"))
            compare(screenshotBackend.fakeChooses(), chooses + 1)
            compare(screenshotBackend.fakeOpens(), opens + 1)
        }

        function test_settingsReachTheFile() {
            settingsBackend.groupSize = 920
            tryVerify(function() { return JSON.parse(testBed.readConfigFile() || "{}").display !== undefined
                                   && JSON.parse(testBed.readConfigFile()).display.groupSize === 920 },
                      3000, "config.json holds the new size after the store's save")
        }

        function test_doneCloses() {
            mouseClick(Finders.button(testCase, dialog, "完成"))
            compare(panelsBackend.currentPanel, "")
            verify(!dialog.visible)
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }
    }
}
