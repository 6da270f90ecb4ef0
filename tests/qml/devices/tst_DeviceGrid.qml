import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Phones.js" as Phones
import "../support/Probes.js" as Probes
import "WallReset.js" as Wall

// The grid over the real device model: cells by the rule, the header, both empty states, each
// card's derived inputs and where the card's requests go.
Item {
    id: root
    width: 1000
    height: 800

    DeviceWallUi { id: wallUi }
    DeviceGrid { id: grid; ui: wallUi; width: 900; height: 700 }

    SignalSpy { id: menuSpy; target: grid; signalName: "contextMenuRequested" }
    SignalSpy { id: castingSpy; target: devicesBackend; signalName: "castingRequested" }

    TestCase {
        name: "DeviceGrid"
        when: windowShown

        function phones(count, state) {
            const list = []
            for (let i = 1; i <= count; ++i)
                list.push(Phones.usbPhone(("00" + i).slice(-3), state || "待投屏"))
            return list
        }
        function view() { return Probes.named(this, grid, "deviceGridView") }
        // The model's rows follow the list on the next event-loop turn; the view makes its cells at
        // its next polish.
        function settle() {
            tryVerify(() => JSON.stringify(grid.cells().map(cell => cell.record))
                            === JSON.stringify(devicesBackend.visibleDevices), 3000,
                      "the cells did not follow the visible phones")
            // The cards are made after their cells, in the frames' spare time.
            tryVerify(() => grid.cells().every(cell => cell.selectionCard !== null), 3000,
                      "the cells' cards were not made")
        }
        function cardOf(id) {
            for (const cell of grid.cells()) {
                if (cell.selectionCard.deviceId === id)
                    return cell.selectionCard
            }
            return null
        }

        function init() {
            // A picture whose size is bound to what it reports must not re-read it while resized.
            failOnWarning(/Binding loop/)
            grid.width = 900
            grid.height = 700
            Wall.reset(testBed, devicesBackend, settingsBackend, wallUi, phones(3))
            settle()
            menuSpy.clear()
            castingSpy.clear()
        }

        function test_cells_data() {
            return [
                { tag: "900 at 480 upright", width: 900, size: 480, turned: [], scale: 1, cell: 289, row: 494 },
                { tag: "900 at 240", width: 900, size: 240, turned: [], scale: 0.5, cell: 144, row: 255 },
                { tag: "900 at 960", width: 900, size: 960, turned: [], scale: 2, cell: 869, row: 972 },
                { tag: "900 mixed", width: 900, size: 480, turned: ["002"], scale: 1, cell: 869, row: 494 },
                { tag: "900 all turned", width: 900, size: 480, turned: ["001", "002", "003"], scale: 1, cell: 869, row: 276 },
                { tag: "200 at 480", width: 200, size: 480, turned: [], scale: 153 / 220, cell: 169, row: 349 },
                { tag: "40 at 480", width: 40, size: 480, turned: [], scale: 0.1, cell: 140, row: 64 }
            ]
        }
        function test_cells(data) {
            grid.width = data.width
            settingsBackend.groupSize = data.size
            for (const id of data.turned)
                Wall.rotateTo(devicesBackend, id, 90)
            fuzzyCompare(grid.previewScale, data.scale, 1e-9)
            compare(view().cellWidth, data.cell)
            compare(view().cellHeight, data.row)
            compare(grid.hasLandscapePreview, data.turned.length > 0)
            compare(grid.hasPortraitPreview, data.turned.length < 3)
        }

        function test_noPhoneAtAll() {
            testBed.setDevices([])
            settle()
            compare(grid.maxCardWidth, 220)
            compare(grid.maxCardHeight, 260)
            compare(grid.cells().length, 0)
            compare(Probes.named(this, grid, "gridCount").text, "· 0 台设备")
            compare(Probes.named(this, grid, "gridListStatus").text, "未连接设备")
            compare(String(Probes.named(this, grid, "gridListDot").color), String(wallUi.muted))
            const empty = Probes.named(this, grid, "deviceGridEmpty")
            verify(empty.visible)
            compare(empty.text, "暂无已连接设备\n请用数据线连接 iPhone 并信任此电脑")
        }

        function test_searchMatchingNothing() {
            devicesBackend.searchText = "不存在的手机"
            const empty = Probes.named(this, grid, "deviceGridEmpty")
            verify(empty.visible)
            compare(empty.text, "没有符合条件的设备\n请调整搜索词或筛选条件")
            compare(Probes.named(this, grid, "gridListStatus").text, "设备列表")
            compare(String(Probes.named(this, grid, "gridListDot").color), "#36b57a")
            compare(Probes.named(this, grid, "gridCount").text, "· 0 台设备")
            devicesBackend.searchText = ""
            verify(!empty.visible)
            settle()
            compare(grid.cells().length, 3)
        }

        function test_header_data() {
            return [ { tag: "summary hidden", sync: false }, { tag: "summary shown", sync: true } ]
        }
        function test_header(data) {
            wallUi.synchronizedControl.enabled = data.sync
            wallUi.synchronizedControl.readyCount = 2
            wallUi.synchronizedControl.status = "已选目标 2 台"
            const header = Probes.named(this, grid, "deviceGridHeader")
            compare(header.x, 20)
            compare(header.width, 860)
            compare(header.height, 43)
            compare(Probes.named(this, grid, "gridGroupTitle").text, "全部设备")
            compare(Probes.named(this, grid, "gridCount").text, "· 3 台设备")
            const summary = Probes.named(this, grid, "groupControlSummary")
            compare(summary.visible, data.sync)
            if (data.sync)
                compare(summary.text, "群控已开启 · 2 台")
            // The items after the spacer stand flush with the row's right end.
            const status = Probes.named(this, grid, "gridListStatus")
            const button = Probes.named(this, grid, "openSelectedWindows")
            const spacer = Probes.named(this, grid, "gridHeaderSpacer")
            // The row lays out at its next polish.
            tryVerify(() => Math.abs(status.x + status.width - header.width) < 0.01
                            && Math.abs(button.x - spacer.x - spacer.width - 8) < 0.01, 3000,
                      "the items behind the spacer did not end at the row's right end")
            // Disabled while nothing is selected: dimmed, and clicks do nothing.
            verify(!button.enabled)
            compare(button.opacity, 0.45)
            mouseClick(button)
            compare(wallUi.calls, [])
            devicesBackend.setSelection(["002"])
            verify(button.enabled)
            compare(button.opacity, 1)
            mouseClick(button)
            compare(wallUi.calls, ["openSelected"])
        }

        function test_summaryTip() {
            wallUi.synchronizedControl.enabled = true
            wallUi.synchronizedControl.status = "<b>已选</b> 2 台"
            const tip = Probes.named(this, grid, "groupControlTip")
            compare(tip.delay, 350)
            const summary = Probes.named(this, grid, "groupControlSummary")
            tryVerify(() => summary.x > 300, 3000, "the summary was not laid out behind the spacer")
            mouseMove(summary, 5, 5)
            tryVerify(() => tip.opened, 3000, "the summary's tool tip did not open")
            compare(tip.contentItem.textFormat, Text.PlainText)
            mouseMove(grid, 450, 600)
            tryVerify(() => !tip.visible, 3000, "the summary's tool tip did not close")
        }

        function test_derivedInputs() {
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.usbPhone("002", "控制准备中"),
                                Phones.usbPhone("003", "连接中断")])
            settle()
            wallUi.control.states = { "001": { ready: true }, "002": { ready: true }, "003": { ready: 1 } }
            wallUi.workflow.statuses = { "003": { phase: "Failed", message: "投屏失败：管道中断" } }
            wallUi.projection.statuses = { "001": "正在投屏", "003": "不显示" }
            compare(cardOf("001").deviceState, "可控制")
            compare(cardOf("002").deviceState, "控制准备中")
            compare(cardOf("003").deviceState, "连接中断")
            verify(cardOf("001").touchEnabled)
            // "ready" must be exactly true for touch.
            verify(!cardOf("003").touchEnabled)
            compare(cardOf("001").errorDetail, "正在投屏")
            compare(cardOf("002").errorDetail, "")
            compare(cardOf("003").errorDetail, "投屏失败：管道中断")
            compare(cardOf("003").workflowStatus.phase, "Failed")
            compare(cardOf("003").workflowSteps[0].status, "已断开")
            compare(cardOf("001").source, "USB")
            compare(cardOf("001").deviceName, "iPhone 001")
        }

        function test_wirelessFlow() {
            testBed.setDevices([Phones.airPlaySender("001", "仅投屏", "客厅")])
            settle()
            wallUi.wirelessFlows = { "001": { phase: "ProjectionOnly", message: "无线控制未配置" } }
            wallUi.workflow.statuses = { "001": { phase: "Failed" } }
            compare(cardOf("001").workflowStatus.phase, "ProjectionOnly")
            compare(cardOf("001").workflowSteps[3].status, "待配置")
        }

        function test_frameSource() {
            compare(cardOf("001").frameSource, "")
            wallUi.projection.frameVersions = { "001": 0, "002": 5 }
            tryCompare(cardOf("002"), "frameSource", "image://usbframe/002?v=5", 3000)
            compare(cardOf("001").frameSource, "")
            wallUi.projection.frameVersions = { "001": 1, "002": 5 }
            tryCompare(cardOf("001"), "frameSource", "image://usbframe/001?v=1", 3000)
            wallUi.projection.frameVersions = {}
            tryCompare(cardOf("002"), "frameSource", "", 3000)
        }

        function test_selectionAndRotation() {
            Wall.rotateTo(devicesBackend, "002", 270)
            compare(cardOf("002").screenRotation, 270)
            compare(cardOf("001").screenRotation, 0)
            devicesBackend.setSelection(["003"])
            verify(cardOf("003").selected)
            verify(!cardOf("001").selected)
            wallUi.darkMode = true
            verify(cardOf("001").darkMode)
        }

        // The cards paint the wall's own gradient around their corners, in either theme.
        function test_cardsLieOnTheWallsGradient() {
            for (const dark of [false, true, false]) {
                wallUi.darkMode = dark
                const tile = Probes.named(this, cardOf("002"), "cardTile")
                compare(tile.backdrop, grid)
                const stops = grid.gradient.stops
                compare(tile.backdropStops.length, stops.length)
                for (let index = 0; index < stops.length; ++index) {
                    compare(tile.backdropStops[index].position, stops[index].position)
                    verify(Qt.colorEqual(tile.backdropStops[index].color, stops[index].color),
                           "stop " + index + " is " + tile.backdropStops[index].color + ", the wall's " + stops[index].color)
                }
            }
            verify(!Qt.colorEqual(grid.gradient.stops[0].color, "#1a2a42"), "the light theme's wall is dark")
        }

        function test_requests() {
            const card = cardOf("002")
            // Pop-out: active first, then the window.
            mouseClick(Probes.named(this, card, "cardPopOut"))
            compare(devicesBackend.activeId, "002")
            compare(wallUi.calls, ["openWindow 002"])
            // Right click on the footer strip: the point in the card's own coordinates.
            devicesBackend.activeId = "001"
            mouseClick(Probes.named(this, card, "cardContextStrip"), 10, 12, Qt.RightButton)
            compare(menuSpy.count, 1)
            compare(menuSpy.signalArguments[0][0], "002")
            compare(menuSpy.signalArguments[0][1], card)
            compare(menuSpy.signalArguments[0][2], 10)
            compare(menuSpy.signalArguments[0][3], 465)
            compare(devicesBackend.activeId, "002")
            // A left click on the picture area selects (after the double-click wait).
            mouseClick(card.phoneScreen, 50, 50)
            tryCompare(devicesBackend, "selectedIds", ["002"], 3000)
        }

        function test_retry() {
            testBed.setDevices([Phones.usbPhone("001", "待投屏"), Phones.usbPhone("002", "连接中断")])
            settle()
            devicesBackend.activeId = "001"
            mouseClick(cardOf("002").phoneScreen, 60, 200)
            tryCompare(castingSpy, "count", 1, 3000)
            compare(castingSpy.signalArguments[0][0], "002")
            compare(devicesBackend.activeId, "002")
        }

        function test_touch() {
            testBed.setDevices([Phones.usbPhone("001", "仅投屏")])
            settle()
            wallUi.control.states = { "001": { ready: true } }
            testBed.setFrame("001", 100, 200, "#336699")
            wallUi.projection.frameVersions = { "001": 1 }
            const card = cardOf("001")
            tryCompare(card, "frameSource", "image://usbframe/001?v=1", 3000)
            const screen = card.phoneScreen
            // The card asks for the picture at the size the wall draws it.
            compare(screen.pictureScale, card.scale)
            verify(card.scale > 0)
            // The picture fills the screen's width (202 x 404 of 202 x 434, 15 px above).
            mousePress(screen, 101, 15 + 101)
            mouseMove(screen, 101, 15 + 303, -1, Qt.LeftButton)
            mouseRelease(screen, 101, 15 + 303)
            tryVerify(() => wallUi.calls.indexOf("touch 001 up 0.500 0.750") >= 0, 3000,
                      "no touch up reached synchronized control: " + wallUi.calls)
            compare(wallUi.calls[0], "touch 001 down 0.500 0.250")
        }

        function test_namesArePlainText() {
            testBed.setDevices([Phones.airPlaySender("001", "已连接", "<img src=\"http://127.0.0.1:9/x\">")])
            settle()
            const footer = Probes.named(this, cardOf("001"), "cardFooterPicture")
            compare(footer.name, "<img src=\"http://127.0.0.1:9/x\">")
            // Drawn as the characters typed: the footer paints text, it reads no markup.
            verify(footer.shownName.startsWith("· <img"), footer.shownName)
        }
    }
}
