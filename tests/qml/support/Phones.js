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
function airPlayPhone(id, state, name) {
    return {
        id: id, udid: "AIRPLAY-" + id, name: name || "AirPlay " + id, osVersion: "17.4",
        productType: "iPhone15,2", source: "AirPlay", group: "未分组", state: state, detail: ""
    }
}
