import QtQuick
import QtTest
import Tavrin_iPhone

// Mouse presses, moves and releases on the phone screen as touches and signals. The screen is
// 300 x 300 at (50, 50) with a 100 x 200 frame: the picture covers x 75..225, so (150, 150) is the
// picture's centre (0.5, 0.5) and x 30 lies in the bar on the left.
Item {
    id: root
    width: 600
    height: 500

    property var log: []
    property int activations: 0
    property int additiveActivations: 0
    property int opens: 0
    property int contexts: 0
    property int retries: 0

    Component {
        id: screenComponent
        PhoneScreen {
            x: 50
            y: 50
            width: 300
            height: 300
            deviceState: "可控制"
            frameSource: "image://usbframe/gesture?v=1"
            touchEnabled: true
            keyboardDeviceId: "gesture"
            onTouchInput: (action, x, y) => root.log.push(action + " " + x.toFixed(2) + " " + y.toFixed(2))
            onActivated: additive => { root.activations += 1; if (additive) root.additiveActivations += 1 }
            onOpenWindowRequested: root.opens += 1
            onContextRequested: root.contexts += 1
            onRetryRequested: root.retries += 1
        }
    }

    TestCase {
        id: testCase
        name: "PhoneScreenGestures"
        when: windowShown

        readonly property int interval: Qt.styleHints.mouseDoubleClickInterval

        function init() {
            testBed.setFrame("gesture", 100, 200, "#ffffff")
            root.log = []
            root.activations = 0
            root.additiveActivations = 0
            root.opens = 0
            root.contexts = 0
            root.retries = 0
        }

        function makeScreen(props) {
            const screen = createTemporaryObject(screenComponent, root, props || {})
            verify(screen !== null, "the phone screen was not created")
            return screen
        }

        // Plays a script of pointer steps on the screen.
        function play(screen, script) {
            for (const step of script) {
                const [what, x, y] = step
                switch (what) {
                case "press": mousePress(screen, x, y, Qt.LeftButton); break
                case "move": mouseMove(screen, x, y, -1, Qt.LeftButton); break
                case "release": mouseRelease(screen, x, y, Qt.LeftButton); break
                case "click": mouseClick(screen, x, y, Qt.LeftButton); break
                case "ctrlClick": mouseClick(screen, x, y, Qt.LeftButton, Qt.ControlModifier); break
                case "rightClick": mouseClick(screen, x, y, Qt.RightButton); break
                case "double": mouseDoubleClickSequence(screen, x, y, Qt.LeftButton); break
                case "waitInterval": wait(interval + 150); break
                case "set": screen[x] = y; break
                }
            }
        }

        function test_cases_data() {
            return [
                { tag: "window tap", card: false, script: [["press", 150, 150], ["release", 150, 150]],
                  touches: ["down 0.50 0.50", "up 0.50 0.50"], activations: 0 },
                { tag: "card quick click waits out the interval", card: true,
                  script: [["click", 150, 150]], early: [],
                  touches: ["down 0.50 0.50", "up 0.50 0.50"], activations: 0 },
                { tag: "card double click opens the window, no touch", card: true,
                  script: [["double", 150, 150]], touches: [], activations: 0, opens: 1 },
                { tag: "card double click with touch off", card: true, props: { touchEnabled: false },
                  script: [["double", 150, 150]], touches: [], activations: 1, opens: 1 },
                { tag: "card double click in the bars", card: true,
                  script: [["double", 30, 150]], touches: [], activations: 1, opens: 1 },
                { tag: "card press held past the interval", card: true,
                  script: [["press", 150, 150], ["waitInterval"], ["move", 150, 180], ["release", 150, 180]],
                  touches: ["down 0.50 0.50", "move 0.50 0.60", "up 0.50 0.60"], activations: 0 },
                { tag: "card press dragged before the interval", card: true,
                  script: [["press", 150, 150], ["move", 150, 180], ["release", 150, 180]],
                  touches: ["down 0.50 0.50", "move 0.50 0.60", "up 0.50 0.60"], activations: 0 },
                { tag: "window double click is two taps", card: false, script: [["double", 150, 150]],
                  touches: ["down 0.50 0.50", "up 0.50 0.50", "down 0.50 0.50", "up 0.50 0.50"], activations: 0, opens: 0 },
                { tag: "a press in the bars starts no touch", card: false,
                  script: [["press", 30, 150], ["move", 100, 150], ["move", 150, 150], ["release", 150, 150]],
                  touches: [], activations: 1 },
                { tag: "a drag leaving the picture is clamped", card: false,
                  script: [["press", 150, 150], ["move", 250, 150], ["move", 500, -40], ["release", 500, -40]],
                  touches: ["down 0.50 0.50", "move 1.00 0.50", "move 1.00 0.00", "up 1.00 0.00"], activations: 0 },
                { tag: "touch turned off mid-drag", card: false,
                  script: [["press", 150, 150], ["move", 150, 180], ["set", "touchEnabled", false],
                           ["move", 150, 200], ["release", 150, 200]],
                  touches: ["down 0.50 0.50", "move 0.50 0.60", "up 0.50 0.60"], activations: 0 },
                { tag: "live ends mid-drag", card: false,
                  script: [["press", 150, 150], ["set", "deviceState", "停止中"], ["move", 150, 200], ["release", 150, 200]],
                  touches: ["down 0.50 0.50", "up 0.50 0.50"], activations: 0 },
                { tag: "hidden mid-drag", card: false,
                  script: [["press", 150, 150], ["set", "visible", false], ["move", 150, 200], ["release", 150, 200]],
                  touches: ["down 0.50 0.50", "up 0.50 0.50"], activations: 0 },
                { tag: "disabled mid-drag", card: false,
                  script: [["press", 150, 150], ["set", "enabled", false], ["move", 150, 200], ["release", 150, 200]],
                  touches: ["down 0.50 0.50", "up 0.50 0.50"], activations: 0 },
                { tag: "the up goes out after the frame went away", card: false,
                  script: [["press", 150, 150], ["set", "frameSource", ""], ["release", 150, 200]],
                  touches: ["down 0.50 0.50", "up 0.50 0.50"], activations: 0 },
                { tag: "click with touch off activates", card: false, props: { touchEnabled: false },
                  script: [["click", 150, 150]], touches: [], activations: 1 },
                { tag: "control click is additive", card: false, props: { touchEnabled: false },
                  script: [["ctrlClick", 150, 150]], touches: [], activations: 1, additive: 1 },
                { tag: "empty state click activates", card: false, props: { deviceState: "", frameSource: "" },
                  script: [["click", 150, 150]], touches: [], activations: 1 },
                { tag: "interrupted left click retries", card: false, props: { deviceState: "连接中断" },
                  script: [["click", 150, 150]], touches: [], activations: 0, retries: 1 },
                { tag: "interrupted right click opens the menu", card: false, props: { deviceState: "连接中断" },
                  script: [["rightClick", 150, 150]], touches: [], activations: 0, contexts: 1, retries: 0 },
                { tag: "right click on the picture", card: true,
                  script: [["rightClick", 150, 150]], touches: [], activations: 0, contexts: 1 },
                { tag: "a far second card press sends the waiting tap first", card: true,
                  script: [["click", 150, 150], ["press", 150, 250], ["release", 150, 250], ["waitInterval"]],
                  touches: ["down 0.50 0.50", "up 0.50 0.50", "down 0.50 0.83", "up 0.50 0.83"], activations: 0, opens: 0 }
            ]
        }

        function test_cases(data) {
            const props = Object.assign({ openOnDoubleClick: data.card }, data.props || {})
            const screen = makeScreen(props)
            play(screen, data.script)
            if (data.early !== undefined)
                compare(root.log, data.early, "touches before the interval ended")
            if (data.card)
                wait(interval + 150)
            compare(root.log, data.touches)
            compare(root.activations, data.activations, "activations")
            compare(root.additiveActivations, data.additive || 0, "additive activations")
            compare(root.opens, data.opens || 0, "window requests")
            compare(root.contexts, data.contexts || 0, "context requests")
            compare(root.retries, data.retries || 0, "retries")
        }

        function test_destroyedMidDrag() {
            const screen = screenComponent.createObject(root)
            verify(screen !== null)
            mousePress(screen, 150, 150)
            mouseMove(screen, 150, 180, -1, Qt.LeftButton)
            screen.destroy()
            tryVerify(() => root.log.length === 3, 2000, "the up of a destroyed screen")
            compare(root.log, ["down 0.50 0.50", "move 0.50 0.60", "up 0.50 0.60"])
            mouseRelease(root, 200, 230)
            compare(root.log.length, 3)
        }

        // A seeded random run of presses, moves, releases, double clicks and state changes: every
        // "down" gets exactly one "up" before the next, moves come only between, points lie in 0..1.
        function test_randomSequence() {
            let seed = 20261227
            function next() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648 }
            // Mostly on the picture, the rest in the bars and outside the screen.
            function point() {
                if (next() < 0.6)
                    return [75 + Math.floor(next() * 150), Math.floor(next() * 300)]
                return [Math.floor(next() * 420) - 60, Math.floor(next() * 420) - 60]
            }
            let screen = makeScreen({ openOnDoubleClick: next() < 0.5 })
            let pressed = false
            // Each state change lasts until the run puts the screen back in shape, which it does
            // about every third step, so that touches get through in between.
            function restore() {
                screen.touchEnabled = true
                screen.deviceState = "可控制"
                screen.visible = true
                screen.enabled = true
                screen.frameSource = "image://usbframe/gesture?v=1"
            }
            for (let i = 0; i < 600; ++i) {
                const r = next()
                const [x, y] = point()
                if (r < 0.22) {
                    if (pressed) mouseRelease(screen, x, y)
                    mousePress(screen, x, y)
                    pressed = true
                } else if (r < 0.6) {
                    mouseMove(screen, x, y, -1, pressed ? Qt.LeftButton : Qt.NoButton)
                } else if (r < 0.72) {
                    if (pressed) { mouseRelease(screen, x, y); pressed = false }
                } else if (r < 0.76) {
                    if (!pressed) mouseDoubleClickSequence(screen, x, y)
                } else if (r < 0.78) {
                    screen.touchEnabled = false
                } else if (r < 0.80) {
                    screen.deviceState = "投屏准备中"
                } else if (r < 0.82) {
                    screen.visible = false
                } else if (r < 0.84) {
                    screen.enabled = false
                } else if (r < 0.86) {
                    screen.frameSource = ""
                } else if (r < 0.88) {
                    wait(interval + 20)
                } else if (r < 0.89) {
                    if (pressed) { mouseRelease(screen, x, y); pressed = false }
                    screen.destroy()
                    wait(0)
                    screen = makeScreen({ openOnDoubleClick: next() < 0.5 })
                } else if (r < 0.9) {
                    screen.openOnDoubleClick = !screen.openOnDoubleClick
                } else {
                    restore()
                }
            }
            if (pressed)
                mouseRelease(screen, 150, 150)
            wait(interval + 150)
            screen.destroy()
            wait(0)

            verify(root.log.length > 100, "the run sent too few touches to mean anything: " + root.log.length)
            let down = false
            for (let i = 0; i < root.log.length; ++i) {
                const [action, xs, ys] = root.log[i].split(" ")
                const x = Number(xs), y = Number(ys)
                verify(x >= 0 && x <= 1 && y >= 0 && y <= 1, "point outside 0..1 at " + i + ": " + root.log[i])
                if (action === "down") {
                    verify(!down, "a second down without an up at " + i)
                    down = true
                } else if (action === "move") {
                    verify(down, "a move outside a touch at " + i)
                } else {
                    compare(action, "up", "unknown action at " + i)
                    verify(down, "an up without a down at " + i)
                    down = false
                }
            }
            verify(!down, "the last down has no up")
        }
    }
}
