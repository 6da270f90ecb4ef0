// What the USB control panel shows and does for one phone, derived from the back ends' records
// alone: the panel keeps no state of its own, so every text, mark and enabling is this function
// of its inputs.
.pragma library

const stepNames = ["检查设备绑定", "检查设备权限", "准备设备支持文件", "建立控制连接", "初始化控制服务", "启动输入控制"]

function text(value) {
    return value === undefined || value === null ? "" : String(value)
}

// input: { device, controlState, workflowState (records, {} when absent), facts (the control
// back end's iosUnsupported, ready, busy, active for the active device), discoveryStatus }
function derive(input) {
    const device = input.device || {}
    const control = input.controlState || {}
    const workflow = input.workflowState || {}
    const facts = input.facts || {}
    const wireless = text(device.source) === "AirPlay"
    const wirelessAvailable = wireless && text(device.state) === "仅投屏"
    const stage = control.startupStage !== undefined && control.startupStage !== null ? Number(control.startupStage) : -1
    const busy = control.busy === true
    const ready = control.ready === true
    const active = control.active === true
    const unsupported = control.iosUnsupported === true
    const setupCode = text(control.setupCode)
    const touchSurfaceUnavailable = setupCode === "touch_surface_unavailable"
    const phase = text(workflow.phase)
    const wirelessFailed = wireless && !busy && !ready && setupCode !== "" && !unsupported
    const startupFailed = touchSurfaceUnavailable || wirelessFailed
        || (stage >= 0 && !busy && !ready && (phase === "ProjectionOnly" || phase === "Failed"))

    let headline
    if (facts.iosUnsupported === true)
        headline = "iPhone 版本过低，不提供控制功能"
    else if (startupFailed)
        headline = wireless ? "Wi-Fi 控制未连接" : "无法启用反向控制"
    else if (facts.ready === true)
        headline = wireless ? "Wi-Fi 控制已连接" : "USB 控制已连接"
    else if (facts.busy === true)
        headline = wireless ? "正在准备 Wi-Fi 控制…" : "正在准备 USB 控制…"
    else
        headline = "准备连接 iPhone"

    const controlStatus = text(control.status)
    let detail
    if (wireless)
        detail = controlStatus !== "" ? controlStatus
            : wirelessAvailable ? "点击「连接 Wi-Fi 控制」，自动查找已配对的手机。" : "请先在手机上开始 AirPlay 投屏。"
    else if (touchSurfaceUnavailable)
        detail = controlStatus
    else
        detail = [text(workflow.message), controlStatus, text(input.discoveryStatus)].find(t => t !== "") || ""

    const rows = stepNames.map((name, index) => {
        let kind = index < stage ? "done" : index === stage ? "current" : "later"
        if (kind === "current" && startupFailed)
            kind = "failed"
        const word = kind === "failed" ? "失败" : kind === "done" ? "完成"
            : kind === "current" && busy ? "进行中" : "待开始"
        const mark = kind === "failed" ? "!" : kind === "done" ? "✓" : "○"
        return { name: name, kind: kind, word: word, mark: mark }
    })

    let wifiLabel
    if (unsupported)
        wifiLabel = "不支持控制"
    else if (ready)
        wifiLabel = "断开 Wi-Fi 控制"
    else if (busy || active)
        wifiLabel = "取消 Wi-Fi 连接"
    else if (!wirelessAvailable)
        wifiLabel = "等待 AirPlay 投屏"
    else if (wirelessFailed)
        wifiLabel = "重试 Wi-Fi 连接"
    else
        wifiLabel = "连接 Wi-Fi 控制"

    let usbLabel
    let usbAction
    if (facts.iosUnsupported === true) {
        usbLabel = "不支持控制"
        usbAction = "none"
    } else if (touchSurfaceUnavailable) {
        usbLabel = busy ? "正在结束…" : "重试控制"
        usbAction = busy ? "none" : "retry"
    } else if (facts.active === true) {
        usbLabel = "停止投屏与控制"
        usbAction = "stop"
    } else {
        usbLabel = facts.busy === true ? "准备中…" : phase === "ProjectionOnly" ? "重试控制" : "开始连接"
        usbAction = "retry"
    }

    return {
        wireless: wireless,
        wirelessAvailable: wirelessAvailable,
        startupStage: stage,
        touchSurfaceUnavailable: touchSurfaceUnavailable,
        wirelessFailed: wirelessFailed,
        startupFailed: startupFailed,
        modeTitle: wireless ? "Wi-Fi 控制" : "USB · 推荐",
        modeHint: wireless ? "手机与电脑需连接到同一网络" : "使用 Wi-Fi 控制时，请选择正在 AirPlay 投屏的 iPhone",
        headline: headline,
        detail: detail,
        rows: rows,
        recheckVisible: !wireless && !touchSurfaceUnavailable,
        driverVisible: !wireless,
        pairingVisible: wirelessAvailable && wirelessFailed,
        wifiVisible: wireless,
        wifiEnabled: !unsupported && (active || busy || wirelessAvailable),
        wifiLabel: wifiLabel,
        wifiAction: active || busy ? "stop" : "connect",
        usbVisible: !wireless,
        usbPrimary: facts.iosUnsupported !== true,
        usbLabel: usbLabel,
        usbAction: usbAction,
        // Showing the panel or picking a phone inspects it, except while its touch surface is
        // missing: a new inspection would only meet the same answer.
        inspectOnShow: !touchSurfaceUnavailable
    }
}

// The closed picker's text.
function pickerText(device, wireless, hasDevices) {
    if (device && text(device.id) !== "")
        return text(device.id) + " · " + text(device.name) + (wireless ? " · Wi-Fi" : "")
    return hasDevices ? "请选择 iPhone" : "请通过 USB 连接 iPhone 或开始 AirPlay 投屏"
}
