.pragma library

// The rules of an independent phone window that depend on plain values only: its size for a
// scale, frame mode and orientation, the rectangles of its layout, the tools of its rail with their
// availability, and the phone its previous/next buttons open. The window binds them to the back
// ends; the tests call them with tables.

const minimumSide = 120
const frameMargin = 5
const railThickness = 37
const screenTopInset = 27
const screenBottomInset = 24

function windowScale(independentSize) {
    const size = Number(independentSize)
    return Math.max(0.375, (isFinite(size) ? size : 640) / 640)
}

// Frameless windows are sized from the older chrome's insets, so they come out a little smaller
// than the picture of a framed window; the 120 x 120 minimum holds for every mode.
function windowSize(scale, frameless, landscape) {
    const baseWidth = landscape ? 570 : 276
    const baseHeight = landscape ? 276 : 570
    const legacyHorizontal = landscape ? 22 : 59
    const legacyVertical = landscape ? 101 : 64
    let width = baseWidth * scale
    let height = baseHeight * scale
    if (frameless) {
        width -= legacyHorizontal - 10
        height -= legacyVertical - 10
    }
    return { width: Math.max(minimumSide, Math.trunc(width)), height: Math.max(minimumSide, Math.trunc(height)) }
}

// Window width and height less the screen area's, in framed mode.
function normalInsets(landscape) {
    return { horizontal: landscape ? 0 : 37, vertical: landscape ? 88 : 51 }
}

function rect(x, y, width, height) {
    return { x: x, y: y, width: Math.max(0, width), height: Math.max(0, height) }
}

// The rectangles inside the content (W x H) of the window.
function layout(width, height, frameless, landscape) {
    const W = width, H = height
    if (frameless)
        return { screen: rect(0, 0, W, H), visibleChrome: false }
    if (landscape)
        return {
            visibleChrome: true,
            body: rect(0, 27, W, H - 27 - 37),
            screen: rect(0, 27, W, H - 61 - 27),
            address: rect(10, H - 55, W - 20, 18),
            rail: rect(0, H - 35, W, 35),
            title: rect(10, 0, W - 20, 20)
        }
    return {
        visibleChrome: true,
        body: rect(0, 27, W - 37, H - 27),
        screen: rect(0, 27, W - 37, H - 24 - 27),
        address: rect(10, H - 18, W - 37 - 20, 18),
        rail: rect(W - 35, 0, 35, H),
        title: rect(10, 0, W - 43 - 10, 20)
    }
}

// The frame-mode switch keeps the picture: the window's client geometry from the screen area's
// recorded size and screen position.
function geometryAfterFrameChange(record, frameless, landscape) {
    if (frameless)
        return { x: record.x - 5, y: record.y - 5, width: record.width + 10, height: record.height + 10 }
    const insets = normalInsets(landscape)
    return { x: record.x, y: record.y - 27, width: record.width + insets.horizontal, height: record.height + insets.vertical }
}

function offline(state) {
    return state === "连接中" || state === "连接中断"
}

// The id the previous (-1) or next (+1) button opens, or "" when no other phone is usable.
function switchTarget(devices, deviceId, direction) {
    const list = devices || []
    const n = list.length
    if (n < 2)
        return ""
    let index = -1
    for (let i = 0; i < n; ++i) {
        if (String(list[i].id) === String(deviceId)) {
            index = i
            break
        }
    }
    for (let step = 1; step < n; ++step) {
        const record = list[(((index + direction * step) % n) + n) % n]
        if (record && !offline(String(record.state)))
            return String(record.id)
    }
    return ""
}

const tools = [
    { action: "synchronizedControl", icon: "", label: "群控", control: false, divider: false },
    { action: "arrowUp", icon: "arrow-up", label: "方向键 · 上", control: true, divider: false },
    { action: "arrowDown", icon: "arrow-down", label: "方向键 · 下", control: true, divider: false },
    { action: "arrowLeft", icon: "arrow-left", label: "方向键 · 左", control: true, divider: false },
    { action: "arrowRight", icon: "arrow-right", label: "方向键 · 右", control: true, divider: false },
    { action: "volumeUp", icon: "volume-up", label: "音量增大", control: true, divider: true },
    { action: "volumeDown", icon: "volume-down", label: "音量减小", control: true, divider: false },
    { action: "home", icon: "home", label: "返回主屏幕", control: true, divider: true },
    { action: "appSwitcher", icon: "apps", label: "打开App切换器", control: true, divider: false },
    { action: "lock", icon: "lock", label: "锁屏", control: true, divider: false },
    { action: "rotate", icon: "rotate-window", label: "旋转画面方向", control: false, divider: false },
    { action: "capture", icon: "capture", label: "截图保存", control: false, divider: true },
    { action: "output", icon: "output", label: "录制与输出", control: false, divider: false },
    { action: "cast", icon: "cast-toggle", label: "投屏", control: false, divider: false }
]

function toolFor(action) {
    for (let i = 0; i < tools.length; ++i) {
        if (tools[i].action === action)
            return tools[i]
    }
    return null
}

// state: { hasDevice, deviceState, controlReady, busy, casting, stopping, groupOn, canEnable }
function shownLabel(tool, state) {
    if (tool.action === "synchronizedControl")
        return state.groupOn ? "关闭群控" : "开启群控"
    if (tool.action === "cast")
        return state.stopping ? "正在停止投屏…" : (state.casting ? "停止该设备投屏" : "开始该设备投屏")
    return tool.label
}

// The first rule that holds gives the reason; an empty text means the tool can run.
function unavailable(tool, state) {
    if (!tool || !state.hasDevice)
        return "设备已断开"
    if (tool.action === "synchronizedControl" && !state.groupOn && !state.canEnable)
        return "请先选中至少两台可控制的手机"
    if (tool.control && state.deviceState === "连接中断")
        return "设备已断开，请重新连接"
    if (tool.control && !state.controlReady)
        return "请先在反向控制中完成 USB 控制准备"
    if (tool.control && state.busy)
        return "上一项操作仍在执行，请稍候"
    if (tool.action === "capture" && !state.casting)
        return "请先开始投屏"
    if (tool.action === "cast" && state.stopping)
        return "正在停止投屏，请稍候"
    return ""
}

// Cells never shorter than 33 pixels: a longer rail spreads them, a shorter one scrolls.
function railContentLength(viewLength) {
    return Math.max(viewLength, tools.length * 33)
}

// The toast's text for a capture's first result record.
function captureMessage(record) {
    if (!record)
        return "截图失败"
    if (record.success === true)
        return "截图已保存，点击打开文件夹"
    return record.message !== undefined ? String(record.message) : "截图失败"
}
