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
            const detail = part(screen, "errorDetail")
            compare(detail.text, data.shown)
            compare(detail.textFormat, Text.PlainText)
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
            const detail = part(screen, "errorDetail")
            tryVerify(() => detail.lineCount > 1, 2000, "the detail wrapped")
            verify(detail.contentWidth <= detail.width + 0.5, "the detail runs past the column")
        }

        function test_emptyStepsColumn() {
            const screen = makeScreen({})
            const content = part(screen, "errorContent")
            verify(!part(screen, "errorWorkflow").visible)
            compare(content.spacing, 10)
            compare(part(screen, "errorTitle").text, "无法显示内容")
            compare(part(screen, "errorRetry").text, "点击重试")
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
