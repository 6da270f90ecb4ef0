import QtQuick
import QtTest
import Tavrin_iPhone

// The independent window over a `ui` of recording stand-ins: size, title and visibility, what the
// rail's tools do, the result watcher, the toast and previous/next.
Item {
    id: root
    width: 200
    height: 200

    property var calls: []
    function record(text) { calls = calls.concat([text]) }

    QtObject {
        id: fakeDevices
        property var devices: [{ id: "001", name: "Phone A", state: "仅投屏", source: "USB" },
                               { id: "002", name: "Phone B", state: "连接中", source: "USB" },
                               { id: "003", name: "Phone C", state: "待投屏", source: "AirPlay" }]
        property var independentRotations: ({})
        property var selectedIds: []
        property string activeId: ""
        function rotateIndependentFor(id) {
            const next = Object.assign({}, independentRotations)
            next[id] = ((next[id] || 0) + 90) % 360
            independentRotations = next
            root.record("rotate " + id)
        }
        function startCasting(id) { root.record("startCasting " + id) }
        function toggleSelection(id, additive) { root.record("toggleSelection " + id + " " + additive) }
        function retryCasting(id) { root.record("retryCasting " + id) }
    }

    QtObject {
        id: fakeWindows
        property var openDeviceIds: ["001"]
        property bool alwaysOnTop: false
        signal changed()
        function registerWindow(id, window) { root.record("registerWindow " + id) }
        function closeWindow(id) { root.record("closeWindow " + id) }
        function openWindow(id) { root.record("openWindow " + id) }
    }

    QtObject {
        id: fakeActions
        property bool busy: false
        property string status: "正在发送…"
        property var results: []
        signal changed()
        function executeFor(id, action) { root.record("executeFor " + id + " " + action); busy = true }
    }

    QtObject {
        id: fakeScreenshot
        property string directory: "/tmp/shots"
        property var results: []
        property var nextResults: []
        function captureFor(id) { root.record("captureFor " + id); results = nextResults }
        function openDirectory() { root.record("openDirectory") }
    }

    QtObject {
        id: fakeGroup
        property bool enabled: false
        property bool canEnable: false
        function touch(id, action, x, y) { root.record("touch " + id + " " + action) }
    }

    QtObject { id: fakeControl; property var states: ({ "001": { ready: true } }) }
    QtObject {
        id: fakeProjection
        property var statuses: ({ "001": "投屏中" })
        property var frameVersions: ({})
        property var activeIds: ["001"]
        function active(id) { return activeIds.indexOf(id) >= 0 }
    }
    QtObject { id: fakeWorkflow; property var statuses: ({}); function stop(id) { root.record("stop " + id) } }
    QtObject { id: fakePanels; function open(name) { root.record("panel " + name) } }
    QtObject {
        id: fakeApp
        function showNormal() { root.record("app showNormal") }
        function raise() { root.record("app raise") }
        function requestActivate() { root.record("app requestActivate") }
    }

    QtObject {
        id: fakeUi
        readonly property var settings: settingsBackend
        readonly property var devices: fakeDevices
        readonly property var windowManagement: fakeWindows
        readonly property var deviceActions: fakeActions
        readonly property var screenshot: fakeScreenshot
        readonly property var synchronizedControl: fakeGroup
        readonly property var control: fakeControl
        readonly property var projection: fakeProjection
        readonly property var workflow: fakeWorkflow
        readonly property var panels: fakePanels
        readonly property bool darkMode: false
        readonly property color surface: "#ffffff"
        readonly property color ink: "#202b3c"
        readonly property color muted: "#687789"
        readonly property color line: "#dce3ee"
        readonly property color blue: "#0071e3"
        function wirelessWorkflowFor(device) { return { phase: "Ready" } }
    }

    Component {
        id: windowComponent
        IndependentPhoneWindow { ui: fakeUi; appWindow: fakeApp; deviceId: "001"; feedbackInterval: 200 }
    }

    Component {
        id: hostComponent
        IndependentWindowHost { ui: fakeUi; appWindow: fakeApp }
    }

    TestCase {
        name: "IndependentPhoneWindow"
        when: windowShown

        function init() {
            root.calls = []
            settingsBackend.independentSize = 640
            settingsBackend.framelessPreview = false
            fakeDevices.independentRotations = ({})
            fakeActions.busy = false
            fakeActions.results = []
            fakeGroup.enabled = false
            fakeGroup.canEnable = false
            fakeControl.states = { "001": { ready: true } }
            fakeProjection.statuses = { "001": "投屏中" }
            fakeProjection.activeIds = ["001"]
            fakeWindows.openDeviceIds = ["001"]
        }

        function makeWindow(props) {
            const w = createTemporaryObject(windowComponent, root, props || {})
            verify(w !== null, "the window was not created")
            return w
        }

        function test_completedRegistersAndSizes() {
            const w = makeWindow()
            compare(root.calls, ["registerWindow 001"])
            compare(w.title, "Phone A · 独立窗口")
            compare([w.width, w.height], [276, 570])
            verify(w.visible, "the window is shown while its id is open")
            fakeWindows.openDeviceIds = []
            verify(!w.visible, "the window hides once its id leaves the open list")
        }

        function test_rotationSwapsSize() {
            const w = makeWindow()
            fakeDevices.rotateIndependentFor("001")
            tryCompare(w, "width", 570, 1000, "the deferred resize after the rotation")
            compare(w.height, 276)
            const viewport = findChild(w.contentItem, "independentScreenViewport")
            const screen = findChild(w.contentItem, "independentPhoneScreen")
            compare([viewport.width, viewport.height], [570, 188])
            compare([screen.width, screen.height, screen.rotation], [188, 570, 90])
            compare(screen.pictureScale, 0, "the phone's own window shows the full frame")
            settingsBackend.independentSize = 240
            tryCompare(w, "width", 213, 1000, "the deferred resize after the scale change")
            compare(w.height, 120)
        }

        function test_closeRequestGoesToWindowManagement() {
            const w = makeWindow()
            root.calls = []
            w.close()
            compare(root.calls, ["closeWindow 001"])
            verify(w.visible, "the close request itself is refused")
        }

        function test_controlToolAndResult() {
            const w = makeWindow()
            root.calls = []
            w.runTool("home")
            compare(root.calls, ["executeFor 001 home"])
            compare(w.feedback, "正在发送…")
            verify(w.awaitingAction)
            w.runTool("home")
            compare(w.feedback, "上一项操作仍在执行，请稍候")
            fakeActions.busy = false
            fakeActions.results = [{ id: "009", success: true }]
            fakeActions.changed()
            verify(w.awaitingAction, "a result of another phone is not this window's")
            fakeActions.results = [{ id: "001", success: false, message: "按键失败" }]
            fakeActions.changed()
            verify(!w.awaitingAction)
            compare(w.feedback, "按键失败")
        }

        function test_otherTools() {
            const w = makeWindow()
            root.calls = []
            w.runTool("rotate")
            w.runTool("output")
            w.runTool("cast")
            fakeProjection.activeIds = []
            fakeProjection.statuses = { "001": "" }
            w.runTool("cast")
            compare(root.calls, ["rotate 001", "panel output", "app showNormal", "app raise", "app requestActivate",
                                 "stop 001", "startCasting 001"])
            compare(fakeDevices.activeId, "001")
            w.runTool("capture")
            compare(w.feedback, "请先开始投屏")
        }

        function test_groupSwitch() {
            const w = makeWindow()
            w.runTool("synchronizedControl")
            compare(w.feedback, "请先选中至少两台可控制的手机")
            verify(!fakeGroup.enabled)
            fakeGroup.canEnable = true
            w.runTool("synchronizedControl")
            verify(fakeGroup.enabled)
            fakeGroup.canEnable = false
            w.runTool("synchronizedControl")
            verify(!fakeGroup.enabled, "switching off is always available")
        }

        function test_captureToastOpensFolder() {
            const w = makeWindow()
            fakeScreenshot.nextResults = [{ id: "001", success: true }]
            w.runTool("capture")
            compare(w.feedback, "截图已保存，点击打开文件夹")
            verify(w.screenshotSaved)
            const toast = findChild(w.contentItem, "independentFeedbackToast")
            waitForRendering(w.contentItem)
            mouseClick(toast)
            compare(root.calls[root.calls.length - 1], "openDirectory")
            compare(w.feedback, "")
            fakeScreenshot.nextResults = []
            w.runTool("capture")
            compare(w.feedback, "截图失败")
            verify(!w.screenshotSaved)
        }

        function test_toastTimerRestarts() {
            const w = makeWindow()
            w.notify("一")
            wait(120)
            w.notify("二")
            wait(120)
            compare(w.feedback, "二", "the second message got the full interval")
            tryCompare(w, "feedback", "", 1000, "the toast's timer")
        }

        function test_controlNotReady() {
            const w = makeWindow()
            fakeControl.states = {}
            const cell = findChild(w.contentItem, "independentTool_home")
            compare(cell.reason, "请先在反向控制中完成 USB 控制准备")
            compare(findChild(w.contentItem, "independentTool_rotate").reason, "")
            root.calls = []
            w.runTool("lock")
            compare(root.calls, [])
            compare(w.feedback, "请先在反向控制中完成 USB 控制准备")
        }

        function test_switchDeviceSkipsOffline() {
            const w = makeWindow()
            root.calls = []
            w.switchDevice(1)
            compare(root.calls, ["openWindow 003"])
        }

        function test_railCells() {
            const w = makeWindow()
            const rail = findChild(w.contentItem, "independentToolRail")
            compare([rail.x, rail.y, rail.width, rail.height], [241, 0, 35, 570])
            const cell = findChild(w.contentItem, "independentTool_arrowUp")
            fuzzyCompare(cell.height, 564 / 14, 0.01)
            settingsBackend.independentSize = 240
            tryCompare(w, "height", 213, 1000, "the smallest window")
            compare(rail.contentLength, 462)
        }
    
        // One window per open id; others are kept across changes, closed ones go.
        function test_hostKeepsOneWindowPerId() {
            fakeWindows.openDeviceIds = ["001"]
            const host = createTemporaryObject(hostComponent, root)
            verify(host !== null, "the window host was not created")
            const first = host.windows["001"]
            verify(first !== undefined, "a window for the open id")
            fakeWindows.openDeviceIds = ["001", "003"]
            fakeWindows.changed()
            compare(Object.keys(host.windows).sort(), ["001", "003"])
            verify(host.windows["001"] === first, "the first window was kept")
            compare(host.windows["003"].title, "Phone C · 独立窗口")
            fakeWindows.openDeviceIds = ["003"]
            fakeWindows.changed()
            compare(Object.keys(host.windows), ["003"])
            fakeWindows.openDeviceIds = []
            fakeWindows.changed()
            compare(Object.keys(host.windows), [])
        }
    }
}
