.pragma library

// The four levels of the diagnostics dialog's rows, tiles and driver rows, their pill words and
// colours; any other value reads as "warn".

function word(level) {
    switch (level) {
    case "ok": return "正常"
    case "error": return "异常"
    case "wait": return "待检查"
    default: return "注意"
    }
}

function color(level, blue) {
    switch (level) {
    case "ok": return "#16835b"
    case "error": return "#c54646"
    case "wait": return blue
    default: return "#b87913"
    }
}

function fill(level, dark) {
    switch (level) {
    case "ok": return dark ? "#183b33" : "#e6f6ef"
    case "error": return dark ? "#472b35" : "#fff0ef"
    case "wait": return dark ? "#213858" : "#eaf3ff"
    default: return dark ? "#443a27" : "#fff6e5"
    }
}

function forDriver(entry) {
    if (entry && entry.status === "文件缺失")
        return "error"
    return entry && entry.installed === true ? "ok" : "warn"
}
