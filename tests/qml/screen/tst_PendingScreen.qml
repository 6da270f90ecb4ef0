import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

Item {
    id: root
    width: 460
    height: 400

    Component {
        id: pendingComponent
        PendingScreen {
            width: 220
            height: 300
        }
    }

    SignalSpy { id: steps; signalName: "driftStepChanged" }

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
            const all = ["backdrop", "lightSweep", "pulse", "progressSweep"]
            for (const name of all)
                verify(running(screen, name), name + " should run while shown")
            screen.showGuidance = false
            verify(!Probes.named(testCase, screen, "guidance").visible)
            verify(running(screen, "backdrop"))
            verify(running(screen, "lightSweep"))
            verify(!running(screen, "pulse"))
            verify(!running(screen, "progressSweep"))
            screen.showGuidance = true
            screen.visible = false
            for (const name of all)
                verify(!running(screen, name), name + " runs while hidden")
        }

        function test_hiddenByAncestorStopsTheDrift() {
            const holder = createTemporaryQmlObject("import QtQuick; Item { width: 220; height: 300 }", root)
            const screen = createTemporaryObject(pendingComponent, holder)
            const backdrop = Probes.named(testCase, screen, "backdrop")
            steps.clear()
            steps.target = backdrop
            tryVerify(() => steps.count > 1, 3000, "the rings drifting while the screen is shown")
            holder.visible = false
            wait(50)
            steps.clear()
            const step = backdrop.driftStep
            wait(400)
            compare(steps.count, 0, "the rings drifted while hidden")
            compare(backdrop.driftStep, step)
            for (const name of ["backdrop", "lightSweep", "pulse", "progressSweep"])
                verify(!running(screen, name), name + " runs under a hidden ancestor")
            steps.target = null
        }

        function near(colour, expected, tolerance) {
            const want = Qt.color(expected)
            return Math.abs(colour.r - want.r) * 255 <= tolerance && Math.abs(colour.g - want.g) * 255 <= tolerance
                && Math.abs(colour.b - want.b) * 255 <= tolerance
        }

        // Pixels of the window's picture that differ between two 220x300 areas, on a 3-px grid.
        function differingPixels(image, leftA, leftB) {
            let differing = 0
            for (let y = 0; y < 300; y += 3)
                for (let x = 0; x < 220; x += 3)
                    if (String(image.pixel(leftA + x, y)) !== String(image.pixel(leftB + x, y)))
                        ++differing
            return differing
        }

        // The picture is a gradient from its top colour to its bottom one under rings that move
        // with the drift step; one step is one picture, whoever shows it.
        function test_backdropPicture() {
            const screens = [makeScreen({ showGuidance: false }), makeScreen({ showGuidance: false, x: 230 })]
            const backdrops = screens.map(screen => Probes.named(testCase, screen, "backdrop"))
            for (const screen of screens) {
                Probes.named(testCase, screen, "lightBand").visible = false
                Probes.named(testCase, screen, "pendingBadge").visible = false
            }
            tryVerify(() => backdrops[0].driftStep === backdrops[1].driftStep, 3000,
                      "two backdrops at the same drift step")
            // Stopped in the same turn as the check: no step comes between.
            backdrops[0].running = false
            backdrops[1].running = false
            waitForRendering(root)
            let image = grabImage(root)
            compare(differingPixels(image, 0, 230), 0)
            verify(near(image.pixel(210, 0), "#f0f3fa", 6), "top: " + image.pixel(210, 0))
            verify(near(image.pixel(2, 299), "#bfdbf8", 6), "bottom: " + image.pixel(2, 299))

            const stepShown = backdrops[0].driftStep
            backdrops[0].running = true
            tryVerify(() => backdrops[0].driftStep !== stepShown, 3000, "the next drift step")
            backdrops[0].running = false
            waitForRendering(root)
            image = grabImage(root)
            verify(differingPixels(image, 0, 230) > 100, "the rings did not move with the step")
        }

        function test_resizeRepaints() {
            const screen = makeScreen({})
            Probes.named(testCase, screen, "backdrop").running = false
            Probes.named(testCase, screen, "lightBand").visible = false
            screen.width = 260
            waitForRendering(root)
            const image = grabImage(root)
            verify(near(image.pixel(255, 0), "#f0f3fa", 6), "top right after the resize: " + image.pixel(255, 0))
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
            const backdrop = Probes.named(testCase, screen, "backdrop")
            compare([backdrop.x, backdrop.y, backdrop.width, backdrop.height], [0, 0, 220, 300])
            const track = Probes.named(testCase, screen, "progressTrack")
            fuzzyCompare(track.width, 0.58 * 220, 0.01)
            fuzzyCompare(Probes.named(testCase, screen, "progressThumb").width, 0.4 * track.width, 0.01)
            const badge = Probes.named(testCase, screen, "pendingBadge")
            compare([badge.x, badge.y, badge.height], [8, 5, 19])
        }
    }
}
