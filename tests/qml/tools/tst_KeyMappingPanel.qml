import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The key mapping panel over the real key mapping controller, with phone control standing in
// only for readiness and the touches played: the editor resets when shown and when the active
// phone changes, validators only filter typing, the editing key is compared exactly as typed, and
// the point picker maps a pointer on the live picture to whole percent.
Item {
    id: root
    width: 900
    height: 760

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        KeyMappingPanel { id: panel; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        id: testCase
        name: "KeyMappingPanel"
        when: windowShown

        function named(name) { return Probes.named(this, panel, name) }
        function field(name) { return named(name).text }
        function label(name) { return Probes.named(this, named(name), "buttonLabel").text }
        function stored(id) {
            const config = JSON.parse(testBed.readConfigFile() || "{}")
            return config.control && config.control.keyMappings ? config.control.keyMappings[id] || [] : []
        }

        function typeInto(name, text) {
            const input = named(name)
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_Delete)
            for (const character of text)
                keyClick(character)
        }

        function reshow() {
            slot.visible = false
            slot.visible = true
        }

        function saveMapping(id, mapping) {
            devicesBackend.activeId = id
            verify(keyMappingsBackend.saveMapping(mapping), keyMappingsBackend.status)
        }

        function init() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制")])
            for (const id of ["002", "001"]) {
                devicesBackend.activeId = id
                for (const mapping of keyMappingsBackend.mappings)
                    keyMappingsBackend.deleteMapping(String(mapping.key))
            }
            keyMappingsBackend.enabled = false
            usbProjectionBackend.fakeFrameVersions({})
            testBed.setControlReady("001", true)
            testBed.forgetControlCalls()
            reshow()
        }

        function test_aPhoneWithoutMappingsGetsTheSuggestion() {
            compare(field("mappingName"), "点击")
            compare(field("mappingKey"), "J")
            compare(named("mappingAction").currentText, "点击")
            compare([field("mappingDuration"), field("mappingX"), field("mappingY"), field("mappingX2"), field("mappingY2")],
                    ["120", "50", "50", "70", "50"])
            compare(panel.editingKey, "J")
            compare(named("mappingHeading").text, "编辑映射")
            verify(named("mappingDelete").enabled)
            compare(named("mappingActiveId").text, "001")
            compare(named("mappingPhonePicker").currentIndex, 0)
            // Deleting the suggestion finds nothing stored, and empties the editing key anyway.
            mouseClick(named("mappingDelete"))
            compare(named("mappingHint").text, "请先选择要删除的映射")
            compare(panel.editingKey, "")
            compare(named("mappingHeading").text, "新建映射")
            verify(!named("mappingDelete").enabled)
            compare(named("mappingDelete").opacity, 0.45)
        }

        function test_savingTheSuggestionAddsIt() {
            mouseClick(named("mappingSave"))
            compare(named("mappingHint").text, "映射已保存到本机配置")
            testBed.saveConfig()
            compare(stored("001").map(m => [m.key, m.name, m.action, m.duration, m.x, m.y]),
                    [["J", "点击", "tap", 120, 50, 50]])
        }

        function test_theEditingKeyIsComparedAsTyped() {
            mouseClick(named("mappingNew"))
            compare(panel.editingKey, "")
            typeInto("mappingName", "lower")
            typeInto("mappingKey", "j")
            mouseClick(named("mappingSave"))
            compare(keyMappingsBackend.mappings[0].key, "J", "the controller keeps its key form")
            compare(panel.editingKey, "j")
            const row = named("mappingRow_J")
            verify(!row.current, "the row \"J\" is not the editing key \"j\"")
            compare(row.color, Qt.rgba(0, 0, 0, 0))
            // A further save still reaches that mapping: the controller ignores case.
            typeInto("mappingName", "again")
            mouseClick(named("mappingSave"))
            compare(keyMappingsBackend.mappings.length, 1)
            compare(keyMappingsBackend.mappings[0].name, "again")
            // Loading the row makes it current.
            mouseClick(named("mappingRow_J"))
            verify(named("mappingRow_J").current)
            compare(panel.editingKey, "J")
        }

        function test_validatorsOnlyFilterTyping_data() {
            return [
                { tag: "x 150 stays", field: "mappingX", typed: "150", shown: "150", refusal: "坐标需为 0–100%，持续时间需为 1–10000 毫秒" },
                { tag: "x 1500 loses its last digit", field: "mappingX", typed: "1500", shown: "150", refusal: "坐标需为 0–100%，持续时间需为 1–10000 毫秒" },
                { tag: "y2 letters refused", field: "mappingY2", typed: "4a2", shown: "42" },
                { tag: "empty duration sent as 0", field: "mappingDuration", typed: "", shown: "", refusal: "坐标需为 0–100%，持续时间需为 1–10000 毫秒" },
                { tag: "duration 20000 stays", field: "mappingDuration", typed: "20000", shown: "20000", refusal: "坐标需为 0–100%，持续时间需为 1–10000 毫秒" },
                { tag: "duration in range", field: "mappingDuration", typed: "300", shown: "300" },
            ]
        }

        function test_validatorsOnlyFilterTyping(data) {
            typeInto(data.field, data.typed)
            compare(field(data.field), data.shown)
            mouseClick(named("mappingSave"))
            if (data.refusal !== undefined) {
                compare(named("mappingHint").text, data.refusal)
                compare(keyMappingsBackend.mappings.length, 0)
                compare(field(data.field), data.shown, "a refused save keeps what was typed")
                compare(panel.editingKey, "J")
            } else {
                compare(keyMappingsBackend.mappings.length, 1, keyMappingsBackend.status)
            }
        }

        function test_theKeyFieldTakesWholeCharacters() {
            const keyField = named("mappingKey")
            keyField.text = "abcdefghijklmnopqrs😀"
            compare(keyField.text, "abcdefghijklmnopqrs", "a character that does not fit whole is dropped")
            keyField.text = "abcdefghijklmnopqr😀"
            compare(keyField.text.length, 20)
        }

        function test_showingResetsTheEditor() {
            saveMapping("001", { name: "Home", key: "H", action: "swipe", duration: 300, x: 0, y: 10, x2: 90, y2: 95 })
            reshow()
            compare(panel.editingKey, "H")
            compare(named("mappingAction").currentText, "滑动")
            compare([field("mappingName"), field("mappingDuration"), field("mappingX"), field("mappingY"),
                     field("mappingX2"), field("mappingY2")], ["Home", "300", "0", "10", "90", "95"])
            typeInto("mappingName", "unsaved")
            reshow()
            compare(field("mappingName"), "Home", "unsaved edits go when the panel shows again")
        }

        function test_anotherPhoneReloadsTheEditor() {
            saveMapping("002", { name: "Other", key: "K", action: "long", duration: 800, x: 20, y: 30, x2: 70, y2: 50 })
            devicesBackend.activeId = "001"
            reshow()
            compare(field("mappingKey"), "J")
            named("mappingPhonePicker").activated(1)
            compare(devicesBackend.activeId, "002")
            compare(keyMappingsBackend.deviceId, "002")
            compare(field("mappingKey"), "K")
            compare(field("mappingDuration"), "800")
            compare(named("mappingList").count, 1)
            compare(named("mappingActiveId").text, "002")
            // A change elsewhere while shown does the same.
            devicesBackend.activeId = "001"
            compare(field("mappingKey"), "J")
            compare(named("mappingList").count, 0)
        }

        function test_testingRunsTheSavedMapping() {
            saveMapping("001", { name: "Tap", key: "T", action: "tap", duration: 120, x: 25, y: 40, x2: 70, y2: 50 })
            reshow()
            typeInto("mappingX", "90") // unsaved: the test plays the stored point
            typeInto("mappingKey", "t")
            mouseClick(named("mappingTest"))
            compare(named("mappingHint").text, "已发送映射：Tap")
            tryVerify(function() { return testBed.controlTouches().length === 2 }, 5000, "the tap's down and up within 5 s")
            compare(testBed.controlTouches().map(t => [t.id, t.action, t.x, t.y]),
                    [["001", "down", 0.25, 0.4], ["001", "up", 0.25, 0.4]])
            typeInto("mappingKey", "Q")
            mouseClick(named("mappingTest"))
            compare(named("mappingHint").text, "没有为按键 Q 配置映射")
        }

        function test_switchingMappingOnTakesTheKeyboard() {
            compare(label("mappingToggle"), "启用键位映射")
            named("mappingName").forceActiveFocus()
            mouseClick(named("mappingToggle"))
            verify(keyMappingsBackend.enabled)
            verify(panel.activeFocus, "the card has the keyboard, not the field")
            compare(label("mappingToggle"), "停用键位映射")
            verify(named("mappingToggle").active)
            mouseClick(named("mappingToggle"))
            verify(!keyMappingsBackend.enabled)
        }

        function test_pickingNeedsALivePicture() {
            verify(!named("mappingPick").enabled)
            compare(named("mappingPick").opacity, 0.45)
            usbProjectionBackend.fakeFrameVersions({ "002": 4 })
            verify(!named("mappingPick").enabled, "a picture of another phone does not count")
            usbProjectionBackend.fakeFrameVersions({ "001": 4 })
            verify(named("mappingPick").enabled)
        }

        // Opens the picker on a 200 x 400 picture of phone 001 and returns the picture item.
        function openPicker() {
            testBed.setFrame("001", 200, 400, "#3478f6")
            usbProjectionBackend.fakeFrameVersions({ "001": 7 })
            mouseClick(named("mappingPick"))
            const picker = named("mappingPointPicker")
            tryVerify(function() { return picker.opened }, 3000, "the picker did not open within 3 s")
            const picture = Probes.named(this, picker.contentItem, "pickerPicture")
            compare(String(picture.source), "image://usbframe/001?v=7")
            tryVerify(function() { return picture.paintedWidth > 0 }, 3000, "the picture was not painted within 3 s")
            return picture
        }

        // The pointer position on the area of a point at (fx, fy) of the painted picture.
        function at(picture, fx, fy) {
            return { x: (picture.width - picture.paintedWidth) / 2 + fx * picture.paintedWidth,
                     y: (picture.height - picture.paintedHeight) / 2 + fy * picture.paintedHeight }
        }

        function test_aPointOnThePicture_data() {
            return [
                { tag: "quarter", fx: 0.25, fy: 0.75, x: "25", y: "75" },
                { tag: "rounded to the nearer", fx: 0.126, fy: 0.604, x: "13", y: "60" },
                { tag: "near the corner", fx: 0.003, fy: 0.004, x: "0", y: "0" },
                { tag: "near the far corner", fx: 0.996, fy: 0.997, x: "100", y: "100" },
            ]
        }

        function test_aPointOnThePicture(data) {
            const picture = openPicker()
            const picker = named("mappingPointPicker")
            compare(Probes.named(this, picker.contentItem, "pickerInstruction").text, "点击画面选取触控位置")
            const area = Probes.named(this, picture, "pickerArea")
            const point = at(picture, data.fx, data.fy)
            mouseClick(area, point.x, point.y)
            compare([field("mappingX"), field("mappingY")], [data.x, data.y])
            compare([field("mappingX2"), field("mappingY2")], ["70", "50"], "only a swipe takes the end")
            tryVerify(function() { return !picker.visible }, 3000, "the picker did not close within 3 s")
            compare(String(picture.source), "", "the closed picker holds no picture")
        }

        function test_aSwipeTakesStartAndEnd() {
            named("mappingAction").currentIndex = 3
            const picture = openPicker()
            const picker = named("mappingPointPicker")
            compare(Probes.named(this, picker.contentItem, "pickerInstruction").text, "按下起点，拖动并松开选取终点")
            const area = Probes.named(this, picture, "pickerArea")
            const start = at(picture, 0.2, 0.3)
            const end = at(picture, 0.8, 0.9)
            mousePress(area, start.x, start.y)
            mouseMove(area, end.x, end.y)
            mouseRelease(area, end.x, end.y)
            compare([field("mappingX"), field("mappingY"), field("mappingX2"), field("mappingY2")], ["20", "30", "80", "90"])
            tryVerify(function() { return !picker.visible }, 3000, "the picker did not close within 3 s")
        }

        function test_offThePictureNothingIsPicked() {
            const picture = openPicker()
            const picker = named("mappingPointPicker")
            const area = Probes.named(this, picture, "pickerArea")
            verify(picture.paintedWidth < area.width, "the picture leaves a margin beside it")
            mouseClick(area, 1, area.height / 2)
            compare([field("mappingX"), field("mappingY")], ["50", "50"])
            verify(picker.opened, "a press off the picture leaves the picker open")
            // A release off the picture after a press on it keeps the picker open too.
            const inside = at(picture, 0.5, 0.5)
            mousePress(area, inside.x, inside.y)
            mouseRelease(area, 1, area.height / 2)
            verify(picker.opened)
            mouseClick(Probes.named(this, picker.contentItem, "pickerCancel"))
            tryVerify(function() { return !picker.visible }, 3000, "取消 did not close the picker within 3 s")
        }
    }
}
