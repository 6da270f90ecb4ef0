// Device records as discovery hands them to the device model.
.pragma library

function usbPhone(id, state) {
    return {
        id: id, udid: "00008101-000A1D2E3F4G5H6" + id, name: "iPhone " + id, osVersion: "17.4",
        productType: "iPhone14,2", source: "USB", group: "未分组", state: state, detail: "",
        lockdownAccessible: true, pairRecordPresent: true
    }
}

// A phone that mirrors over AirPlay, as the wireless receiver hands it to the device model.
function airPlaySender(id, state, name) {
    return {
        id: id, udid: "AIRPLAY-" + id, name: name || "AirPlay " + id, osVersion: "17.4",
        productType: "iPhone15,2", source: "AirPlay", group: "未分组", state: state, detail: ""
    }
}

// A sender of the wireless host as the device list shows it.
function airPlayPhone(id, name) {
    return {
        id: id, udid: "airplay://" + id, name: name, productType: "iPhone15,2", osVersion: "17.2",
        source: "AirPlay", state: "仅投屏"
    }
}

// One component of the driver inventory.
function driverEntry(name, status, installed, running) {
    return {
        name: name, category: "服务", detail: name + " 的检查结果", source: "系统", installed: installed,
        running: running, status: status
    }
}
