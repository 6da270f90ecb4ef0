import QtQuick
import QtTest
import "../../../app/qml/ui/display/IndependentWindowRules.js" as Rules

// The plain rules of the independent window: sizes, layout, availability, previous/next.
TestCase {
    name: "IndependentWindowRules"

    function test_size_data() {
        return [
            { tag: "240 framed portrait", setting: 240, frameless: false, landscape: false, w: 120, h: 213 },
            { tag: "240 framed landscape", setting: 240, frameless: false, landscape: true, w: 213, h: 120 },
            { tag: "240 frameless portrait", setting: 240, frameless: true, landscape: false, w: 120, h: 159 },
            { tag: "240 frameless landscape", setting: 240, frameless: true, landscape: true, w: 201, h: 120 },
            { tag: "640 framed portrait", setting: 640, frameless: false, landscape: false, w: 276, h: 570 },
            { tag: "640 framed landscape", setting: 640, frameless: false, landscape: true, w: 570, h: 276 },
            { tag: "640 frameless portrait", setting: 640, frameless: true, landscape: false, w: 227, h: 516 },
            { tag: "640 frameless landscape", setting: 640, frameless: true, landscape: true, w: 558, h: 185 },
            { tag: "1280 framed portrait", setting: 1280, frameless: false, landscape: false, w: 552, h: 1140 },
            { tag: "1280 framed landscape", setting: 1280, frameless: false, landscape: true, w: 1140, h: 552 },
            { tag: "1280 frameless portrait", setting: 1280, frameless: true, landscape: false, w: 503, h: 1086 },
            { tag: "1280 frameless landscape", setting: 1280, frameless: true, landscape: true, w: 1128, h: 461 },
            { tag: "below the range keeps 0.375", setting: 100, frameless: false, landscape: false, w: 120, h: 213 },
            { tag: "900 is cut towards zero", setting: 900, frameless: false, landscape: false, w: 388, h: 801 }
        ]
    }

    function test_size(data) {
        const size = Rules.windowSize(Rules.windowScale(data.setting), data.frameless, data.landscape)
        compare(size.width, data.w, "width")
        compare(size.height, data.h, "height")
    }

    function test_layout_data() {
        return [
            { tag: "framed portrait", W: 276, H: 570, frameless: false, landscape: false,
              screen: [0, 27, 239, 519], address: [10, 552, 219, 18], rail: [241, 0, 35, 570], title: [10, 0, 223, 20] },
            { tag: "framed landscape", W: 570, H: 276, frameless: false, landscape: true,
              screen: [0, 27, 570, 188], address: [10, 221, 550, 18], rail: [0, 241, 570, 35], title: [10, 0, 550, 20] },
            { tag: "frameless", W: 217, H: 506, frameless: true, landscape: false, screen: [0, 0, 217, 506] }
        ]
    }

    function test_layout(data) {
        const l = Rules.layout(data.W, data.H, data.frameless, data.landscape)
        const r = o => [o.x, o.y, o.width, o.height]
        compare(r(l.screen), data.screen, "screen area")
        compare(l.visibleChrome, !data.frameless, "chrome")
        if (data.frameless)
            return
        compare(r(l.address), data.address, "address line")
        compare(r(l.rail), data.rail, "rail")
        compare(r(l.title), data.title, "title strip")
        // The screen area and the window's insets agree.
        const insets = Rules.normalInsets(data.landscape)
        compare(data.W - l.screen.width, insets.horizontal, "horizontal inset")
        compare(data.H - l.screen.height, insets.vertical, "vertical inset")
    }

    function test_frameChangeKeepsPicture_data() {
        return [
            { tag: "to frameless", frameless: true, landscape: false, g: [95, 195, 249, 529] },
            { tag: "to framed portrait", frameless: false, landscape: false, g: [100, 173, 276, 570] },
            { tag: "to framed landscape", frameless: false, landscape: true, g: [100, 173, 239, 607] }
        ]
    }

    function test_frameChangeKeepsPicture(data) {
        const g = Rules.geometryAfterFrameChange({ x: 100, y: 200, width: 239, height: 519 }, data.frameless, data.landscape)
        compare([g.x, g.y, g.width, g.height], data.g)
    }

    function test_switchTarget_data() {
        const A = { id: "001", state: "仅投屏" }, B = { id: "002", state: "连接中" }, C = { id: "003", state: "待投屏" }
        const D = { id: "004", state: "连接中断" }
        return [
            { tag: "one record", devices: [A], from: "001", direction: 1, target: "" },
            { tag: "next skips connecting", devices: [A, B, C], from: "001", direction: 1, target: "003" },
            { tag: "previous wraps", devices: [A, B, C], from: "001", direction: -1, target: "003" },
            { tag: "previous from C skips B", devices: [A, B, C], from: "003", direction: -1, target: "001" },
            { tag: "none usable", devices: [A, B, D], from: "001", direction: 1, target: "" },
            { tag: "absent window device", devices: [A, C], from: "009", direction: 1, target: "001" },
            { tag: "absent, previous", devices: [A, C], from: "009", direction: -1, target: "001" }
        ]
    }

    function test_switchTarget(data) {
        compare(Rules.switchTarget(data.devices, data.from, data.direction), data.target)
    }

    function state(overrides) {
        const s = { hasDevice: true, deviceState: "仅投屏", controlReady: true, busy: false, casting: true,
                    stopping: false, groupOn: false, canEnable: true }
        for (const key in overrides)
            s[key] = overrides[key]
        return s
    }

    // Every tool against every rule, first match wins.
    function test_availability_data() {
        const controls = ["arrowUp", "arrowDown", "arrowLeft", "arrowRight", "volumeUp", "volumeDown", "home", "appSwitcher", "lock"]
        const others = ["synchronizedControl", "rotate", "capture", "output", "cast"]
        const rows = []
        const expectFor = (action, s) => {
            const control = controls.indexOf(action) >= 0
            if (!s.hasDevice) return "设备已断开"
            if (action === "synchronizedControl" && !s.groupOn && !s.canEnable) return "请先选中至少两台可控制的手机"
            if (control && s.deviceState === "连接中断") return "设备已断开，请重新连接"
            if (control && !s.controlReady) return "请先在反向控制中完成 USB 控制准备"
            if (control && s.busy) return "上一项操作仍在执行，请稍候"
            if (action === "capture" && !s.casting) return "请先开始投屏"
            if (action === "cast" && s.stopping) return "正在停止投屏，请稍候"
            return ""
        }
        const cases = {
            "ready": {},
            "no device": { hasDevice: false },
            "cannot enable group": { canEnable: false },
            "group on, cannot enable": { canEnable: false, groupOn: true },
            "interrupted": { deviceState: "连接中断", controlReady: false },
            "control not ready": { controlReady: false },
            "busy": { busy: true },
            "not casting": { casting: false },
            "stopping": { stopping: true }
        }
        for (const name in cases) {
            for (const action of controls.concat(others)) {
                const s = state(cases[name])
                rows.push({ tag: name + " / " + action, action: action, state: s, reason: expectFor(action, s) })
            }
        }
        return rows
    }

    function test_availability(data) {
        compare(Rules.unavailable(Rules.toolFor(data.action), data.state), data.reason)
    }

    // A few rows written out, so the table above is not checked against itself alone.
    function test_availabilityWrittenOut() {
        compare(Rules.unavailable(Rules.toolFor("home"), state({ controlReady: false, busy: true })), "请先在反向控制中完成 USB 控制准备")
        compare(Rules.unavailable(Rules.toolFor("rotate"), state({ controlReady: false, casting: false })), "")
        compare(Rules.unavailable(Rules.toolFor("output"), state({ hasDevice: false })), "设备已断开")
        compare(Rules.unavailable(Rules.toolFor("capture"), state({ busy: true, casting: false })), "请先开始投屏")
        compare(Rules.unavailable(Rules.toolFor("synchronizedControl"), state({ groupOn: true, canEnable: false })), "")
    }

    function test_toolsAndLabels() {
        compare(Rules.tools.length, 14)
        compare(Rules.tools.filter(t => t.control).length, 9)
        compare(Rules.tools.filter(t => t.divider).map(t => t.action), ["volumeUp", "home", "capture"])
        const cast = Rules.toolFor("cast"), group = Rules.toolFor("synchronizedControl")
        compare(Rules.shownLabel(cast, { casting: false, stopping: false }), "开始该设备投屏")
        compare(Rules.shownLabel(cast, { casting: true, stopping: false }), "停止该设备投屏")
        compare(Rules.shownLabel(cast, { casting: true, stopping: true }), "正在停止投屏…")
        compare(Rules.shownLabel(group, { groupOn: true }), "关闭群控")
        compare(Rules.shownLabel(group, { groupOn: false }), "开启群控")
        compare(Rules.railContentLength(564), 564)
        compare(Rules.railContentLength(207), 462)
        compare(Rules.captureMessage(null), "截图失败")
        compare(Rules.captureMessage({ success: true }), "截图已保存，点击打开文件夹")
        compare(Rules.captureMessage({ success: false, message: "写入失败" }), "写入失败")
    }
}
