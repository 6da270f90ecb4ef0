.pragma library

// The six check rows of one phone, from what the back ends publish. "Contains" is a plain
// substring test; flags count only when they are the boolean true.

function text(value) {
    return value === undefined || value === null ? "" : String(value)
}

function containsAny(value, words) {
    for (let i = 0; i < words.length; ++i) {
        if (value.indexOf(words[i]) >= 0)
            return true
    }
    return false
}

// input: device, preflight, workflow, control (records, maybe empty), discoveryStatus,
// deviceCount, projectionRunning, projectionState.
function rows(input) {
    const device = input.device || {}
    const preflight = input.preflight || {}
    const workflow = input.workflow || {}
    const control = input.control || {}
    const hasDevice = text(device.id) !== ""
    const stage = text(workflow.phase)
    const message = text(workflow.message)
    const discovery = text(input.discoveryStatus) !== "" ? text(input.discoveryStatus) : "正在读取设备扫描状态…"
    const preflightStatus = text(preflight.status)
    const controlReady = control.ready === true
    const running = input.projectionRunning === true
    const noDevice = { value: "选择一台已发现的设备", level: "wait" }

    function targetRow(title, value, detail, level) {
        return hasDevice ? { title: title, value: value, detail: detail, level: level }
                         : { title: title, value: noDevice.value, detail: detail, level: noDevice.level }
    }

    const scanLevel = containsAny(discovery, ["失败", "异常", "不可用"]) ? "error"
                    : input.deviceCount === 0 ? "warn"
                    : containsAny(discovery, ["正在", "重新枚举"]) ? "wait" : "ok"

    const lockdown = device.lockdownAccessible === true
    const preflightLevel = preflight.ready === true ? "ok"
                         : preflightStatus === "" || containsAny(preflightStatus, ["正在", "检查中", "稍后", "等待"]) ? "wait"
                         : "warn"
    const controlValue = controlReady ? "控制已就绪"
                       : text(control.status) !== "" ? text(control.status)
                       : message !== "" ? message : "尚未检查控制通道。"
    const controlDetail = message.indexOf("iPhone 版本过低") >= 0
                        ? "当前 iOS 版本低于 17，USB 反控依赖的 CoreDevice 隧道不存在，程序不提供控制功能；投屏可继续使用。"
                        : control.textSupported === true ? "当前设备支持文本输入。"
                        : controlReady ? "控制可用，文本输入能力未报告。"
                        : "检查只读取控制准备状态；连接控制需从设备操作入口启动。"

    return [
        { title: "设备扫描", value: discovery, detail: "设备列表由 USB 核心实时扫描更新。", level: scanLevel },
        targetRow("Apple 管理通道", lockdown ? "已连接" : "尚未就绪",
                  !hasDevice ? "" : text(device.detail) !== "" ? text(device.detail) : "用于读取设备信息与授权状态。",
                  lockdown ? "ok" : "warn"),
        targetRow("USB 投屏预检", preflightStatus !== "" ? preflightStatus : "点击“重新检查”运行设备预检。",
                  preflight.ready === true ? "设备的投屏接口已准备好。"
                  : preflight.driverManagerRequired === true ? "需要修复当前设备的驱动绑定。"
                  : "此检查读取设备和驱动状态，不会启动投屏。",
                  preflightLevel),
        targetRow("投屏画面",
                  running ? (text(input.projectionState) !== "" ? text(input.projectionState) : "投屏运行中")
                          : (text(device.state) !== "" ? text(device.state) : "尚未投屏"),
                  running ? "视频会话正在运行。" : "诊断不会自动开始或停止投屏。",
                  running ? "ok" : "warn"),
        targetRow("USB 控制与文本输入", controlValue, controlDetail, controlReady ? "ok" : "warn"),
        targetRow("自动连接流程", message !== "" ? message : "尚无自动连接记录。",
                  stage !== "" ? "当前阶段：" + stage : "重新检查可更新自动连接状态。",
                  stage === "Ready" ? "ok" : stage === "Failed" || stage === "UserAction" ? "warn" : "wait")
    ]
}
