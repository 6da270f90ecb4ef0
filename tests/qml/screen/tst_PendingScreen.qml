import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

Item {
    id: root
    width: 400
    height: 400

    Component {
        id: pendingComponent
        PendingScreen {
            width: 220
            height: 300
        }
    }

    SignalSpy { id: paints; signalName: "painted" }

    TestCase {
        id: testCase
        name: "PendingScreen"
        when: windowShown

        function makeScreen(props) {
            const screen = createTemporaryObject(pendingComponent, root, props || {})
            verify(screen !== null, "the pending screen was not created")
            return screen
        }

        function text(screen, name) { return Probes.named(testCase, screen, name).text }
        function running(screen, name) { return Probes.named(testCase, screen, name).running }

        function test_texts_data() {
            return [
                { tag: "trust, fallbacks", trust: true, title: "", subtitle: "", badge: "待信任", width: 45,
                  shownTitle: "等待手机信任", shownSubtitle: "解锁手机并信任此电脑" },
                { tag: "trust, own title", trust: true, title: "正在连接投屏", subtitle: "", badge: "待信任", width: 45,
                  shownTitle: "正在连接投屏", shownSubtitle: "解锁手机并信任此电脑" },
                { tag: "cast, fallbacks", trust: false, title: "", subtitle: "", badge: "待投屏", width: 40,
                  shownTitle: "即将开始投屏", shownSubtitle: "已连接 · 点击右键开始投屏" },
                { tag: "cast, own subtitle", trust: false, title: "", subtitle: "<b>流程消息</b>", badge: "待投屏", width: 40,
                  shownTitle: "即将开始投屏", shownSubtitle: "<b>流程消息</b>" }
            ]
        }

        function test_texts(data) {
            const screen = makeScreen({ awaitingTrust: data.trust, statusTitle: data.title, statusSubtitle: data.subtitle })
            compare(text(screen, "pendingBadge"), data.badge)
            compare(Probes.named(testCase, screen, "pendingBadge").width, data.width)
            compare(text(screen, "pendingTitle"), data.shownTitle)
            compare(text(screen, "pendingSubtitle"), data.shownSubtitle)
            compare(Probes.named(testCase, screen, "pendingSubtitle").textFormat, Text.PlainText)
        }

        function test_animationsFollowVisibilityAndGuidance() {
            const screen = makeScreen({})
            const all = ["rippleDrift", "lightSweep", "pulse", "progressSweep"]
            for (const name of all)
                verify(running(screen, name), name + " should run while shown")
            screen.showGuidance = false
            verify(!Probes.named(testCase, screen, "guidance").visible)
            verify(running(screen, "rippleDrift"))
            verify(running(screen, "lightSweep"))
            verify(!running(screen, "pulse"))
            verify(!running(screen, "progressSweep"))
            screen.showGuidance = true
            screen.visible = false
            for (const name of all)
                verify(!running(screen, name), name + " runs while hidden")
        }

        function test_hiddenByAncestorPaintsNothing() {
            const holder = createTemporaryQmlObject("import QtQuick; Item { width: 220; height: 300 }", root)
            const screen = createTemporaryObject(pendingComponent, holder)
            const canvas = Probes.named(testCase, screen, "ripples")
            const background = Probes.named(testCase, screen, "rippleBackground")
            paints.clear()
            paints.target = canvas
            tryVerify(() => paints.count > 1, 3000, "ring repaints while the screen is shown")
            holder.visible = false
            wait(50)
            paints.clear()
            const offset = background.rippleOffset
            wait(400)
            compare(paints.count, 0, "rings repainted while hidden")
            compare(background.rippleOffset, offset)
            for (const name of ["rippleDrift", "lightSweep", "pulse", "progressSweep"])
                verify(!running(screen, name), name + " runs under a hidden ancestor")
            paints.target = null
        }

        function test_resizeRepaints() {
            const screen = makeScreen({})
            const background = Probes.named(testCase, screen, "rippleBackground")
            background.running = false
            const canvas = Probes.named(testCase, screen, "ripples")
            paints.target = canvas
            wait(50)
            paints.clear()
            screen.width = 260
            tryVerify(() => paints.count > 0, 2000, "a repaint after the resize")
            paints.target = null
        }

        function test_longSubtitleIsOneCentredLine() {
            const wideText = "这是一条非常非常长的流程消息，比待投屏画面还要宽得多，因此只显示一行并在两侧被裁掉"
            const screen = makeScreen({ statusSubtitle: wideText })
            const subtitle = Probes.named(testCase, screen, "pendingSubtitle")
            compare(subtitle.wrapMode, Text.NoWrap)
            compare(subtitle.elide, Text.ElideNone)
            verify(subtitle.width > screen.width, "the test's subtitle should be wider than the screen")
            const centre = subtitle.mapToItem(screen, subtitle.width / 2, 0).x
            fuzzyCompare(centre, screen.width / 2, 1)
            verify(screen.clip)
        }

        function test_layout() {
            const screen = makeScreen({})
            compare(String(screen.color), "#eef2f8")
            compare(screen.radius, 9)
            const track = Probes.named(testCase, screen, "progressTrack")
            fuzzyCompare(track.width, 0.58 * 220, 0.01)
            fuzzyCompare(Probes.named(testCase, screen, "progressThumb").width, 0.4 * track.width, 0.01)
            const badge = Probes.named(testCase, screen, "pendingBadge")
            compare([badge.x, badge.y, badge.height], [8, 5, 19])
        }
    }
}
