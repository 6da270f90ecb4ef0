// The device context menu's rows and places, as plain functions of what the menu reads.
.pragma library

const mainWidth = 216
const mainHeight = 398
const subWidth = 190
const margin = 4

// inputs: { deviceId, projectionStopping, projectionActive, communicationReady (undefined when absent) }
function castLabel(inputs) {
    if (inputs.projectionStopping)
        return "正在停止投屏…"
    if (inputs.projectionActive)
        return "停止投屏"
    if (inputs.communicationReady === false)
        return "检查连接问题"
    return "开始投屏"
}

function mainRows(inputs) {
    return [
        { key: "cast", label: castLabel(inputs), enabled: inputs.deviceId !== "" && !inputs.projectionStopping },
        { key: "window", label: "打开独立窗口" },
        { key: "fullscreen", label: "进入全屏", enabled: false },
        { separator: true },
        { key: "control", label: "反向控制", submenu: true },
        { key: "capture", label: "截图与输出", submenu: true },
        { key: "audio", label: "声音", submenu: true },
        { key: "display", label: "显示设置", submenu: true },
        { key: "device", label: "设备管理", submenu: true },
        { key: "group", label: "标记分组", submenu: true },
        { key: "groupControl", label: "多选同步控制", submenu: true },
        { separator: true },
        { key: "diag", label: "连接诊断" },
        { key: "logs", label: "查看日志" },
        { key: "reclaim", label: "收回API控制权", enabled: false },
    ]
}

function isEnabled(row) {
    return row.enabled !== false
}

// inputs: { source, state, iosUnsupported, groupNames, syncEnabled, selectedCount }
function subRows(key, inputs) {
    switch (key) {
    case "control": {
        const wireless = inputs.source === "AirPlay"
            ? { key: "wirelessSetup", label: "无线控制设置", enabled: inputs.state === "仅投屏" && inputs.iosUnsupported !== true }
            : { key: "connect", label: "控制准备与连接" }
        return [{ key: "controlToggle", label: "开启控制", enabled: false }, wireless,
                { key: "mapping", label: "键位映射" }, { key: "text", label: "文本输入" }]
    }
    case "capture":
        return [{ key: "captureSave", label: "截图保存" }, { key: "record", label: "开始录制", enabled: false },
                { key: "stream", label: "开始推流", enabled: false }, { key: "output", label: "输出设置 / 虚拟摄像头" }]
    case "audio":
        return [{ key: "mute", label: "静音此设备", enabled: false },
                { key: "muteOthers", label: "静音所选以外的设备", enabled: false },
                { key: "audioSettings", label: "音频设置" }]
    case "display":
        return [{ key: "rotate", label: "旋转预览" }, { key: "preview", label: "预览设置" },
                { key: "image", label: "画面调节" }, { key: "topmost", label: "独立窗口置顶", enabled: false }]
    case "device":
        return [{ key: "profiles", label: "修改显示名称" }, { key: "info", label: "设备信息" },
                { key: "binding", label: "来源绑定" }, { key: "shortcut", label: "创建设备快捷方式", enabled: false }]
    case "group": {
        const rows = [{ key: "groupNone", label: "未分组" }]
        for (const name of inputs.groupNames || [])
            rows.push({ key: "group:" + name, label: String(name) })
        rows.push({ key: "groupNew", label: "新建分组" })
        return rows
    }
    case "groupControl":
        return [{ key: "syncToggle", label: inputs.syncEnabled ? "关闭同步控制" : "开启所选设备同步控制" },
                { key: "selectedWindows", label: "打开所选独立窗口", enabled: inputs.selectedCount > 0 }]
    }
    return []
}

// The row keys that open a panel, and the panel's key.
const panelKeys = {
    connect: "connect", mapping: "mapping", text: "text", captureSave: "capture", output: "output",
    audioSettings: "audio", preview: "window", image: "image", profiles: "profiles", info: "info",
    binding: "profiles", diag: "diag", logs: "logs"
}

function panelFor(key) {
    return panelKeys[key] !== undefined ? panelKeys[key] : ""
}

// The main panel keeps 4 px inside the menu; where the menu is too small, the near edge wins.
function placeMain(x, y, width, height) {
    return {
        x: Math.max(margin, Math.min(x, width - mainWidth - margin)),
        y: Math.max(margin, Math.min(y, height - mainHeight - margin))
    }
}

function subHeight(rowCount) {
    return 10 + 27 * rowCount
}

// Right of the main panel when it fits, else left of it; where neither side has room (a narrow
// independent window), it is clamped 4 px inside the menu, over the main panel.
function placeSub(mainX, rowTop, rowCount, width, height) {
    let x = mainX + mainWidth + subWidth + 8 <= width ? mainX + mainWidth + 6 : mainX - subWidth - 6
    if (x < margin)
        x = Math.max(margin, Math.min(mainX + mainWidth + 6, width - subWidth - margin))
    const h = subHeight(rowCount)
    return { x: x, y: Math.max(margin, Math.min(rowTop - 5, height - h - margin)) }
}
