.pragma library

// The four steps of a phone's way to control ("连接", "投屏", "驱动", "控制") from its record and
// its flow, control and preflight maps. Each step takes the first row of its table that matches.
// Pure: the same four inputs always give the same list.

// Present and truthy: not absent, empty, zero or false.
function isSet(value) {
    return value !== undefined && value !== null && value !== "" && value !== 0 && value !== false
}

function textOf(value) {
    return value === undefined || value === null ? "" : String(value)
}

function step(title, status, state) {
    return { "title": title, "status": status, "state": state }
}

function stepsFor(device, flow, control, preflight) {
    if (device === undefined || device === null)
        return []
    flow = flow || {}
    control = control || {}
    preflight = preflight || {}
    const state = textOf(device.state)
    const phase = textOf(flow.phase)
    const setupCode = textOf(control.setupCode)
    const developerMode = textOf(control.developerModeState)
    const projecting = state === "仅投屏" || isSet(control.ready)
    const driversReady = isSet(preflight.ready) || projecting

    let connection
    if (!projecting && (state === "等待信任" || setupCode === "trust_confirmation_pending"))
        connection = step("连接", "待授权", "action")
    else if (state === "通信异常")
        connection = step("连接", "待恢复", "action")
    else if (state === "连接中断")
        connection = step("连接", "已断开", "failed")
    else
        connection = step("连接", "已连接", "done")

    let projection
    if (projecting)
        projection = step("投屏", "投屏中", "done")
    else if (phase === "Casting")
        projection = step("投屏", "启动中", "active")
    else if (phase === "Failed")
        projection = step("投屏", "未启动", "failed")
    else
        projection = step("投屏", "等待中", "waiting")

    let driver
    if (driversReady)
        driver = step("驱动", "已就绪", "done")
    else if (phase === "Queued")
        driver = step("驱动", "排队中", "active")
    else if (phase === "Installing")
        driver = step("驱动", "安装中", "active")
    else if (phase === "Recovering" || phase === "ReDetecting")
        driver = step("驱动", "重连中", "active")
    else if (isSet(preflight.driverSetupRequired))
        driver = step("驱动", "待准备", "action")
    else
        driver = step("驱动", "检查中", "active")

    let controlStep
    if (textOf(flow.mode) === "projectionOnly")
        controlStep = step("控制", "未启用", "waiting")
    else if (isSet(control.ready))
        controlStep = step("控制", "可控制", "done")
    else if (control.iosUnsupported === true || setupCode === "ios_version_unsupported"
             || textOf(flow.message).indexOf("iPhone 版本过低") >= 0)
        controlStep = step("控制", "不支持", "failed")
    else if (developerMode === "disabled")
        controlStep = step("控制", "待开启", "action")
    else if (isSet(control.busy) || isSet(control.active) || phase === "Controlling")
        controlStep = step("控制", "建立中", "active")
    else if (setupCode === "trust_confirmation_pending" || setupCode === "trust_denied"
             || setupCode === "apple_device_not_trusted")
        controlStep = step("控制", setupCode === "apple_device_not_trusted" && developerMode !== "enabled"
                           ? "待确认" : "待授权", "action")
    else if (phase === "ProjectionOnly")
        controlStep = step("控制", textOf(device.source) === "AirPlay" ? "待配置" : "待重试", "action")
    else if (setupCode === "developer_mode_required" || setupCode === "apple_device_locked" || phase === "UserAction")
        controlStep = step("控制", "待操作", "action")
    else if (phase === "Failed")
        controlStep = step("控制", "失败", "failed")
    else
        controlStep = step("控制", "等待中", "waiting")

    return [connection, projection, driver, controlStep]
}
