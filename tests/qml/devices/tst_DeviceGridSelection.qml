import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Phones.js" as Phones
import "../support/Probes.js" as Probes
import "WallReset.js" as Wall

// The rubber band and the wheel over twelve phones at card size 240 (six columns of 144 px,
// rows of 255 px, cards 110 x 239 in the middle of their cells).
Item {
    id: root
    width: 1000
    height: 500

    DeviceWallUi { id: wallUi }
    DeviceGrid { id: grid; ui: wallUi; width: 900; height: 400 }

    TestCase {
        name: "DeviceGridSelection"
        when: windowShown

        property var area: null

        function phones(count) {
            const list = []
            for (let i = 1; i <= count; ++i)
                list.push(Phones.usbPhone(("00" + i).slice(-3), "待投屏"))
            return list
        }
        function settle() {
            tryVerify(() => JSON.stringify(grid.cells().map(cell => cell.record))
                            === JSON.stringify(devicesBackend.visibleDevices), 3000,
                      "the cells did not follow the visible phones")
            // The cards are made after their cells, in the frames' spare time.
            tryVerify(() => grid.cells().every(cell => cell.selectionCard !== null), 3000,
                      "the cells' cards were not made")
        }
        function bounds(id) {
            for (const cell of grid.cells()) {
                if (cell.selectionCard.deviceId === id)
                    return area.cardBounds(cell.selectionCard)
            }
            fail("no card " + id)
        }
        function view() { return Probes.named(this, grid, "deviceGridView") }
        function band(from, to, modifiers) {
            mousePress(area, from[0], from[1], Qt.LeftButton, modifiers || Qt.NoModifier)
            mouseMove(area, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2, -1, Qt.LeftButton)
            mouseMove(area, to[0], to[1], -1, Qt.LeftButton)
            mouseRelease(area, to[0], to[1], Qt.LeftButton, modifiers || Qt.NoModifier)
        }

        function init() {
            Wall.reset(testBed, devicesBackend, settingsBackend, wallUi, phones(12))
            settingsBackend.groupSize = 240
            settle()
            area = Probes.named(this, grid, "deviceMarqueeSelection")
            view().contentY = view().originY
            tryVerify(() => grid.cells().length === 12, 3000, "not all twelve cells were made")
        }

        function test_layoutUnderTest() {
            const first = bounds("001")
            compare([first.x, first.width, first.height], [34, 110, 239])
            verify(first.y >= 8 && first.y <= 8.5, String(first.y))
            compare(bounds("002").x, 178)
        }

        function test_touchingIsNotOverlapping() {
            const second = bounds("002")
            // From the gap between 001 and 002 to exactly 002's left edge: touching only.
            band([150, 100], [second.x, 150])
            compare(devicesBackend.selectedIds, [])
            band([150, 100], [second.x + 1, 150])
            compare(devicesBackend.selectedIds, ["002"])
            compare(devicesBackend.activeId, "002")
        }

        function test_cornerSelects() {
            const first = bounds("001")
            // From the gap below-right of 001 over its bottom-right corner.
            band([160, 252], [first.x + first.width - 5, first.y + first.height - 5])
            compare(devicesBackend.selectedIds, ["001"])
        }

        function test_shiftAddsAndActivatesTheLast() {
            devicesBackend.setSelection(["001"])
            devicesBackend.activeId = "001"
            const third = bounds("003")
            const fourth = bounds("004")
            band([third.x - 10, 100], [fourth.x + 20, 150], Qt.ShiftModifier)
            compare(devicesBackend.selectedIds, ["001", "003", "004"])
            compare(devicesBackend.activeId, "004")
        }

        function test_plainBandReplaces() {
            devicesBackend.setSelection(["001"])
            devicesBackend.activeId = "001"
            const fourth = bounds("004")
            band([fourth.x - 10, 100], [fourth.x + 20, 150])
            compare(devicesBackend.selectedIds, ["004"])
            compare(devicesBackend.activeId, "004")
        }

        function test_rectangleStaysInside() {
            mousePress(area, 150, 100)
            mouseMove(area, 100, 120, -1, Qt.LeftButton)
            mouseMove(area, -300, 2000, -1, Qt.LeftButton)
            const rect = Probes.named(this, grid, "deviceSelectionRectangle")
            verify(rect.visible)
            compare(rect.x, 0)
            compare(rect.y + rect.height, area.height)
            mouseRelease(area, -300, 2000)
            verify(!rect.visible)
        }

        function test_escape_data() {
            return [ { tag: "before the threshold", drag: false }, { tag: "while dragging", drag: true } ]
        }
        function test_escape(data) {
            devicesBackend.setSelection(["005"])
            const second = bounds("002")
            mousePress(area, 150, 100)
            if (data.drag) {
                mouseMove(area, 160, 110, -1, Qt.LeftButton)
                mouseMove(area, second.x + 30, 150, -1, Qt.LeftButton)
                compare(devicesBackend.selectedIds, ["002"])
            } else {
                mouseMove(area, 151, 100, -1, Qt.LeftButton)
            }
            keyClick(Qt.Key_Escape)
            compare(devicesBackend.selectedIds, ["005"])
            mouseRelease(area, data.drag ? second.x + 30 : 151, data.drag ? 150 : 100)
            // The release after Escape changes nothing: no clearing click, no band.
            compare(devicesBackend.selectedIds, ["005"])
            verify(!area.gesture)
        }

        function test_gapClick_data() {
            return [
                { tag: "plain", modifiers: Qt.NoModifier, after: [] },
                { tag: "ctrl", modifiers: Qt.ControlModifier, after: ["003"] },
                { tag: "shift", modifiers: Qt.ShiftModifier, after: ["003"] }
            ]
        }
        function test_gapClick(data) {
            devicesBackend.setSelection(["003"])
            devicesBackend.activeId = "003"
            mousePress(area, 150, 100, Qt.LeftButton, data.modifiers)
            mouseMove(area, 151, 101, -1, Qt.LeftButton)
            mouseRelease(area, 151, 101, Qt.LeftButton, data.modifiers)
            compare(devicesBackend.selectedIds, data.after)
            compare(devicesBackend.activeId, "003")
        }

        function test_pressOnACardStartsNoBand_data() {
            return [ { tag: "edge" }, { tag: "frame" } ]
        }
        function test_pressOnACardStartsNoBand(data) {
            const first = bounds("001")
            const point = data.tag === "edge" ? [first.x, 100] : [first.x + 2, first.y + 2]
            mousePress(area, point[0], point[1])
            verify(!area.gesture)
            mouseMove(area, point[0] - 30, point[1] + 30, -1, Qt.LeftButton)
            mouseRelease(area, point[0] - 30, point[1] + 30)
            verify(!Probes.named(this, grid, "deviceSelectionRectangle").visible)
        }

        function test_wheel() {
            const flick = view()
            const top = flick.contentY
            // Over a card and over a gap the wheel scrolls; the view takes no drag.
            mouseWheel(area, bounds("001").x + 20, 100, 0, -120)
            verify(flick.contentY > top)
            const scrolled = flick.contentY
            mouseWheel(area, 150, 100, 0, 120)
            compare(flick.contentY, top)
            // Hard stop at the top.
            mouseWheel(area, 150, 100, 0, 1200)
            compare(flick.contentY, top)
            // ...and at the bottom.
            mouseWheel(area, 150, 100, 0, -12000)
            compare(flick.contentY, flick.originY + flick.contentHeight + flick.bottomMargin - flick.height)
            mouseWheel(area, 150, 100, 0, 120)
            verify(flick.contentY < flick.originY + flick.contentHeight + flick.bottomMargin - flick.height)
            // Held on empty space, the band swallows the wheel.
            const held = flick.contentY
            mousePress(area, 150, 100)
            mouseWheel(area, 150, 100, 0, 120, Qt.LeftButton)
            compare(flick.contentY, held)
            mouseRelease(area, 150, 100)
            verify(scrolled > top)
            // A mouse drag over cards never scrolls.
            mouseDrag(grid.cells()[1].selectionCard, 50, 50, 0, -150)
            compare(flick.contentY, held)
        }

        function test_scrollBarAboveTheBand() {
            const bar = Probes.named(this, grid, "deviceGridScrollBar")
            verify(bar.visible)
            compare(area.width, view().width - bar.width)
            verify(bar.z > area.z)
            compare(bar.minimumSize, 0.08)
        }
    }
}
