import QtQuick
import QtQuick.Window
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

Item {
    id: root
    width: 400
    height: 300

    readonly property var fourSteps: [
        { title: "连接", status: "已连接", state: "done" },
        { title: "投屏", status: "启动中", state: "active" },
        { title: "驱动", status: "检查中", state: "action" },
        { title: "控制", status: "等待中", state: "failed" }
    ]

    Component {
        id: barComponent
        WorkflowStatusBar {
            width: 188
            height: implicitHeight
            steps: root.fourSteps
            message: ""
        }
    }

    TestCase {
        id: testCase
        name: "WorkflowStatusBar"
        when: windowShown

        function makeBar(props) {
            const bar = createTemporaryObject(barComponent, root, props || {})
            verify(bar !== null, "the bar was not created")
            return bar
        }

        // Sets phase and message as one workflow record does, then lets the bar take the change.
        function feed(bar, phase, message) {
            bar.phase = phase
            bar.message = message
            wait(0)
        }

        function lines(bar) {
            return Probes.named(testCase, bar, "stepCells").messages
        }

        function test_history_data() {
            return [
                { tag: "three messages, overlay keeps the last two", centered: false,
                  feed: [["Casting", "A"], ["Casting", "B"], ["Casting", "C"]], expected: ["B", "C"] },
                { tag: "three messages, centred keeps the last", centered: true,
                  feed: [["Casting", "A"], ["Casting", "B"], ["Casting", "C"]], expected: ["C"] },
                { tag: "a repeat adds nothing", centered: false,
                  feed: [["Casting", "A"], ["Casting", "A"]], expected: ["A"] },
                { tag: "a repeat with spaces adds nothing", centered: false,
                  feed: [["Casting", "A"], ["Casting", "  A  "]], expected: ["A"] },
                { tag: "a message that returns is added again", centered: false,
                  feed: [["Casting", "A"], ["Casting", "B"], ["Casting", "A"]], expected: ["B", "A"] },
                { tag: "Ready empties and keeps nothing", centered: false,
                  feed: [["Casting", "A"], ["Ready", "A"], ["Ready", "B"]], expected: [] },
                { tag: "an empty phase keeps nothing", centered: false,
                  feed: [["", "A"], ["", "B"]], expected: [] },
                { tag: "Failed shows only its current message", centered: false,
                  feed: [["Casting", "A"], ["Failed", "X"], ["Failed", "Y"]], expected: ["Y"] },
                { tag: "Failed with an empty message", centered: false,
                  feed: [["Casting", "A"], ["Failed", ""]], expected: [] },
                { tag: "ProjectionOnly shows only its message", centered: false,
                  feed: [["Casting", "A"], ["Casting", "B"], ["ProjectionOnly", "需要 WDA"]], expected: ["需要 WDA"] },
                { tag: "spaces only", centered: false,
                  feed: [["Casting", "   "]], expected: [] },
                { tag: "Ready to Casting with a new message takes the new one alone", centered: false,
                  feed: [["Ready", "旧消息"], ["Casting", "新消息"]], expected: ["新消息"] },
                { tag: "another phase with a new message appends it", centered: false,
                  feed: [["Casting", "A"], ["Controlling", "B"]], expected: ["A", "B"] }
            ]
        }

        function test_history(data) {
            const bar = makeBar({ centered: data.centered })
            for (const [phase, message] of data.feed)
                feed(bar, phase, message)
            compare(lines(bar), data.expected)
            compare(bar.visibleMessages, data.expected)
        }

        // The pair changes in either order within one turn: the history is the same.
        function test_pairOrder_data() {
            return [ { tag: "phase first", phaseFirst: true }, { tag: "message first", phaseFirst: false } ]
        }

        function test_pairOrder(data) {
            const bar = makeBar({ phase: "Ready", message: "就绪" })
            if (data.phaseFirst) {
                bar.phase = "Casting"
                bar.message = "正在启动投屏"
            } else {
                bar.message = "正在启动投屏"
                bar.phase = "Casting"
            }
            wait(0)
            compare(bar.messageHistory, ["正在启动投屏"])
        }

        function test_createdWithMessage() {
            const bar = makeBar({ phase: "Casting", message: " 启动中 " })
            compare(bar.messageHistory, ["启动中"])
            const ready = makeBar({ phase: "Ready", message: "就绪" })
            compare(ready.messageHistory, [])
        }

        function test_styleSwitchKeepsHistory() {
            const bar = makeBar({ phase: "Casting", message: "A" })
            feed(bar, "Casting", "B")
            bar.centered = true
            compare(bar.visibleMessages, ["B"])
            compare(bar.messageHistory, ["A", "B"])
            feed(bar, "Casting", "C")
            compare(bar.messageHistory, ["C"])
        }

        function test_cellWidths() {
            const bar = makeBar({})
            const row = Probes.named(testCase, bar, "stepRow")
            compare(row.width, 170)
            compare(row.cellWidth, 40.25)
            compare(Probes.named(testCase, bar, "stepCells").cellWidth, 40.25)
            compare(bar.height, 54)
        }

        function test_emptySteps() {
            const bar = makeBar({ steps: [] })
            compare(Probes.named(testCase, bar, "stepRow").cellWidth, 170)
            compare(bar.implicitHeight, 54)
            const unlisted = makeBar({ steps: "不是列表" })
            compare(unlisted.implicitHeight, 54)
        }

        function test_longTextsElide() {
            const bar = makeBar({ steps: [{ title: "一个非常非常长的步骤标题", status: "非常非常长的状态文字", state: "done" },
                                          { title: "", status: "", state: "done" }, root.fourSteps[2], root.fourSteps[3]] })
            const cells = Probes.named(testCase, bar, "stepCells")
            for (const shown of [cells.shownTitle(0), cells.shownStatus(0)]) {
                verify(shown.endsWith("…"), "a long text is not elided: " + shown)
                verify(shown.length > 1, "nothing of a long text is left: " + shown)
            }
            compare(cells.shownTitle(1), "")
        }

        function test_stepTextsAndColours() {
            const bar = makeBar({ steps: [{ title: "<b>连接</b>", status: "已连接", state: "done" },
                                          { title: "投屏", state: "active" }, null] })
            const cells = Probes.named(testCase, bar, "stepCells")
            compare(cells.shownTitle(0), "<b>连接</b>")
            compare(cells.shownStatus(0), "已连接")
            compare(cells.shownStatus(1), "")
            compare(cells.shownTitle(2), "")
            compare(cells.statusColors.map(String), ["#75e1a4", "#8bc5ff", "#aab5c6"])
            bar.centered = true
            compare(cells.statusColors.map(String), ["#167844", "#1768bc", "#64748b"])
            // The lines are laid out as text items lay out one line each: never shorter than the
            // font's line, so the status may reach below the 26-px row.
            verify(cells.contentHeight >= 12 + 1 + 13, "lines shorter than their line heights")
            compare(Probes.named(testCase, bar, "stepRow").height, 26)
        }

        // The picture is drawn at the size the strip is shown: its texture follows the shown
        // scale, the item's size and the window's pixel ratio.
        function test_pictureFollowsTheShownScale() {
            const bar = makeBar({})
            const cells = Probes.named(testCase, bar, "stepCells")
            const ratio = Screen.devicePixelRatio
            const expect = scale => Qt.size(Math.ceil(cells.width * scale * ratio), Math.ceil(cells.height * scale * ratio))
            compare(cells.textureSize, expect(1))
            bar.renderScale = 0.5
            compare(cells.textureSize, expect(0.5))
            bar.width = 120
            compare(cells.textureSize, expect(0.5))
            bar.renderScale = 0
            compare(cells.renderScale, 0.5, "a scale of 0 is not a scale")
        }

        // Bars that look alike share one painted picture; any change of what is drawn draws anew.
        function test_alikeBarsShareTheirPicture() {
            const changed = [{ title: "连接", status: "已断开", state: "failed" }].concat(root.fourSteps.slice(1))
            const first = makeBar({})
            const second = makeBar({ y: 100 })
            waitForRendering(second)
            verify(grabImage(first).equals(grabImage(second)), "two alike bars differ")
            second.steps = changed
            waitForRendering(second)
            verify(!grabImage(first).equals(grabImage(second)), "the changed steps were not drawn")
            const third = makeBar({ y: 200, steps: changed })
            waitForRendering(third)
            verify(grabImage(second).equals(grabImage(third)), "alike changed bars differ")
            // A message of the same size in place of another: the picture keeps its size.
            feed(second, "Failed", "甲")
            feed(third, "Failed", "甲")
            waitForRendering(third)
            verify(grabImage(second).equals(grabImage(third)), "alike messages differ")
            feed(third, "Failed", "乙")
            waitForRendering(third)
            compare(third.height, second.height)
            verify(!grabImage(second).equals(grabImage(third)), "the new message was not drawn")
        }

        function test_heightFollowsLines() {
            const bar = makeBar({ phase: "Casting", message: "A" })
            feed(bar, "Casting", "B")
            const column = Probes.named(testCase, bar, "messageLines")
            tryVerify(() => column.height > 0, 2000, "the message lines laid out")
            compare(bar.implicitHeight, Math.max(54, 37 + column.height))
            const cells = Probes.named(testCase, bar, "stepCells")
            compare(column.height, cells.messagesHeight)
            // A message too long for one line wraps and takes more height.
            const twoShort = cells.messagesHeight
            feed(bar, "Casting", "一段很长很长很长很长很长很长很长很长很长很长的流程消息")
            verify(cells.messagesHeight > twoShort, "a long message did not wrap: " + cells.messagesHeight)
            compare(bar.implicitHeight, Math.max(54, 37 + column.height))
        }

        function test_colours_data() {
            return [
                { tag: "done", state: "done", overlay: "#75e1a4", centred: "#167844" },
                { tag: "active", state: "active", overlay: "#8bc5ff", centred: "#1768bc" },
                { tag: "action", state: "action", overlay: "#ffd27a", centred: "#a35b00" },
                { tag: "failed", state: "failed", overlay: "#ff8e8e", centred: "#bd3434" },
                { tag: "waiting", state: "waiting", overlay: "#aab5c6", centred: "#64748b" },
                { tag: "unknown word", state: "weird", overlay: "#aab5c6", centred: "#64748b" }
            ]
        }

        function test_colours(data) {
            const bar = makeBar({})
            compare(String(bar.colorFor(data.state)), data.overlay)
            bar.centered = true
            compare(String(bar.colorFor(data.state)), data.centred)
        }

        function test_panelOnlyInOverlay() {
            const bar = makeBar({})
            const panel = Probes.named(testCase, bar, "workflowPanel")
            verify(panel.visible)
            compare(String(panel.color), "#df111a28")
            bar.centered = true
            verify(!panel.visible)
        }

        function test_markupShowsLiterally() {
            const bar = makeBar({ phase: "Casting", message: "<b>粗体</b>" })
            // The picture draws the characters as they are; nothing reads markup.
            compare(lines(bar), ["<b>粗体</b>"])
        }
    }
}
