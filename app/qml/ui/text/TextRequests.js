// The text input dialog's rules that need no view: request ids, which phones take text, the
// chip words and the summary lines.
.pragma library

// The control service takes only ASCII letters and digits in a request id.
function requestId(nowMs, counter, deviceId) {
    return String(Math.floor(nowMs)) + String(counter) + String(deviceId).replace(/[^A-Za-z0-9]/g, "")
}

// Both flags must be exactly the boolean true.
function takesText(controlState) {
    return !!controlState && controlState.ready === true && controlState.textSupported === true
}

function chipWord(controlState, outcome) {
    if (outcome !== undefined && outcome !== "")
        return outcome
    if (takesText(controlState))
        return "可发送"
    return controlState && controlState.ready === true ? "不支持文本输入" : "控制未就绪"
}

function sendingLine(queued) {
    return queued > 0 ? "正在发送到 " + queued + " 台设备…" : "发送失败：控制通道不可用。"
}

function summaryLine(completed, failed) {
    return "桥接完成：已执行 " + completed + " 台，失败 " + failed + " 台。请在手机确认文字已进入输入框。"
}
