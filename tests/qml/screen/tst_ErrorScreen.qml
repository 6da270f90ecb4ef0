import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

Item {
    id: root
    width: 500
    height: 500

    readonly property var fourSteps: [
        { title: "连接", status: "已断开", state: "failed" },
        { title: "投屏", status: "失败", state: "failed" },
        { title: "驱动", status: "未确认", state: "waiting" },
        { title: "控制", status: "未开始", state: "waiting" }
    ]

    Component {
        id: errorComponent
        ErrorScreen {
            width: 240
            height: 400
        }
    }

    Component {
        id: phoneComponent
        PhoneScreen {
            width: 220
            height: 160
            deviceState: "连接中断"
        }
    }

    TestCase {
        id: testCase
        name: "ErrorScreen"
        when: windowShown

        function makeScreen(props) {
            const screen = createTemporaryObject(errorComponent, root, props || {})
            verify(screen !== null, "the error screen was not created")
            return screen
        }

        function part(screen, name) { return Probes.named(testCase, screen, name) }

        function test_detail_data() {
            return [
                { tag: "empty detail", detail: "", shown: "投屏流已中断，请重新尝试连接。" },
                { tag: "markup shows literally", detail: "<b>会话</b> &amp; <img src=\"x\">", shown: "<b>会话</b> &amp; <img src=\"x\">" }
            ]
        }

        function test_detail(data) {
            const screen = makeScreen({ detail: data.detail })
            // Drawn as the characters given: the picture reads no markup.
            compare(part(screen, "errorNotes").detail, data.shown)
        }

        function test_steps() {
            const screen = makeScreen({ steps: root.fourSteps })
            const bar = part(screen, "errorWorkflow")
            verify(bar.visible)
            verify(bar.centered)
            compare(bar.height, 54)
            compare(bar.width, part(screen, "errorContent").width)
            compare(bar.visibleMessages, [])
            screen.steps = []
            verify(!bar.visible)
        }

        function test_columnWidth_data() {
            return [
                { tag: "narrow viewport", width: 200, column: 176 },
                { tag: "wide viewport", width: 400, column: 280 },
                { tag: "no room", width: 10, column: 0 }
            ]
        }

        function test_columnWidth(data) {
            const screen = makeScreen({ width: data.width })
            const viewport = part(screen, "errorViewport")
            const content = part(screen, "errorContent")
            compare(content.width, data.column)
            compare(content.x, (viewport.width - content.width) / 2)
        }

        function test_shortContentIsCentredAndStill() {
            const screen = makeScreen({ steps: root.fourSteps })
            const viewport = part(screen, "errorViewport")
            const content = part(screen, "errorContent")
            compare(viewport.y, 34)
            compare(viewport.height, 400 - 34 - 12)
            tryVerify(() => content.height > 0, 2000, "the error column laid out")
            verify(content.height < viewport.height)
            compare(content.y, (viewport.height - content.height) / 2)
            verify(!viewport.interactive)
            compare(viewport.contentHeight, viewport.height)
        }

        function test_tallContentScrollsToItsEnd() {
            const screen = makeScreen({ height: 140, steps: root.fourSteps,
                                        detail: "很长的失败说明。".repeat(30) })
            const viewport = part(screen, "errorViewport")
            const content = part(screen, "errorContent")
            tryVerify(() => content.height > viewport.height, 2000, "the tall column laid out")
            compare(content.y, 0)
            verify(viewport.interactive)
            compare(viewport.contentHeight, content.height)
            viewport.contentY = 100000
            viewport.returnToBounds()
            tryVerify(() => viewport.contentY <= content.height - viewport.height + 0.5, 2000, "the scroll stopped at the column's end")
            compare(viewport.boundsBehavior, Flickable.StopAtBounds)
        }

        function test_unbrokenDetailWrapsAnywhere() {
            const screen = makeScreen({ detail: "/var/lib/tavrin/sessions/00008101000A1D2E3F4G5H6I7J8K9L/stream.failure.log" })
            const notes = part(screen, "errorNotes")
            tryVerify(() => notes.lineCountOf(0) > 1, 2000, "the detail wrapped")
            verify(notes.widestLineOf(0) <= notes.width + 0.5, "the detail runs past the column")
            compare(notes.lineCountOf(1), 1)
            verify(notes.contentHeight > 2 * 10, "the notes take no height")
        }

        // The badge, heading, steps and notes are one picture.
        function test_paintedPartsAreOnePicture() {
            const screen = makeScreen({ steps: root.fourSteps })
            // The badge, the heading, the strip's panel (hidden, the strip being centred) and
            // steps, and the notes.
            compare(part(screen, "errorPicture").partCount, 5)
        }

        function test_emptyStepsColumn() {
            const screen = makeScreen({})
            const content = part(screen, "errorContent")
            verify(!part(screen, "errorWorkflow").visible)
            compare(content.spacing, 10)
            compare(part(screen, "errorHeading").title, "无法显示内容")
            compare(part(screen, "errorNotes").retry, "点击重试")
            // The disc, the spacing and the title's line.
            verify(part(screen, "errorHeading").height > 42 + 10, "the heading lost its title's line")
        }

        // The phone screen's pointer area takes the buttons, not the wheel: a wheel over an
        // interrupted phone scrolls the error screen's viewport.
        function test_wheelThroughThePhoneScreen() {
            const phone = createTemporaryObject(phoneComponent, root, { errorDetail: "很长的失败说明。".repeat(30) })
            const viewport = Probes.named(testCase, phone, "errorViewport")
            tryVerify(() => viewport.interactive, 2000, "a scrollable error viewport")
            compare(viewport.contentY, 0)
            mouseWheel(phone, 110, 100, 0, -240)
            tryVerify(() => viewport.contentY > 0, 2000, "the wheel scrolled the viewport")
        }
    }
}
