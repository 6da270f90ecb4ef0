import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The profile dialog over the real profile store and device model. Profiles are kept by UDID
// for the whole program, so every test that saves uses phones of its own.
Item {
    id: root
    width: 900
    height: 760

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        DeviceProfileDialog { id: dialog; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        name: "DeviceProfileDialog"
        when: windowShown

        function init() {
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.airPlaySender("002", "仅投屏", "<b>客厅</b>")])
            panelsBackend.open("profiles")
        }

        function named(name) { return Probes.named(this, dialog, name) }
        function reopen() {
            slot.visible = false
            slot.visible = true
            wait(0)
            waitForRendering(dialog)
        }
        function lines() {
            return ["id", "udid", "osVersion", "state"].map(key => named("profileLine_" + key).text)
        }
        function sources() {
            return [named("projectionPicker").currentText, named("controlPicker").currentText]
        }

        function test_noPhoneAtAll() {
            testBed.setDevices([])
            reopen()
            compare(named("devicePicker").displayText, "请选择设备")
            compare(lines(), ["设备编号：\u2014", "UDID：未获取", "iOS：未获取", "连接状态：未连接"])
            compare(named("aliasField").text, "")
            compare(sources(), ["USB", "USB"])
            compare(dialog.deviceId, "")
            verify(!named("profileSave").enabled)
        }

        // The model makes a phone active as soon as there is one, so no active phone reaches
        // the dialog as an empty id.
        function test_noActivePhoneShowsTheFirst() {
            devicesBackend.activeId = "002"
            reopen()
            compare(dialog.deviceId, "002")
            dialog.load("")
            compare(dialog.deviceId, "001")
            compare(named("devicePicker").displayText, "001 · iPhone 001")
            compare(lines(), ["设备编号：001", "UDID：00008101-000A1D2E3F4G5H6001", "iOS：17.4", "连接状态：仅投屏"])
            compare(named("aliasField").text, "iPhone 001")
            compare(sources(), ["USB", "USB"])
        }

        // The active phone has just left: the model no longer knows the id the dialog loads.
        function test_anIdWithoutARecord() {
            reopen()
            dialog.load("009")
            compare(dialog.deviceId, "009")
            compare(named("devicePicker").displayText, "请选择设备")
            compare(lines(), ["设备编号：\u2014", "UDID：未获取", "iOS：未获取", "连接状态：未连接"])
            compare(named("aliasField").text, "")
            compare(sources(), ["USB", "USB"])
            verify(named("profileSave").enabled)
            mouseClick(named("profileSave"))
            compare(named("profileNote").text, "找不到可保存的设备身份。")
            compare(String(named("profileNote").color), "#c44b42")
            compare(panelsBackend.currentPanel, "profiles", "a failed save leaves the dialog open")
        }

        function test_anAirPlayPhoneWithoutAProfileSavesItsDefaults() {
            testBed.setDevices([Phones.airPlaySender("021", "仅投屏", "客厅")])
            devicesBackend.activeId = "021"
            reopen()
            compare(named("aliasField").text, "客厅")
            compare(sources(), ["AirPlay", "USB"])
            mouseClick(named("profileSave"))
            compare(panelsBackend.currentPanel, "")
            compare(deviceProfilesBackend.profileFor("021"), { alias: "客厅", projectionSource: "airplay", controlSource: "usb" })
        }

        function test_displayNames_data() {
            return [
                { tag: "spaces only", id: "031", typed: "   ", error: "显示名称需为 1–32 个字符。" },
                { tag: "spaces around", id: "032", typed: "  前台 iPhone  ", saved: "前台 iPhone" },
                { tag: "a 33rd character is not taken", id: "033", typed: "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三",
                  saved: "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二" },
                { tag: "an emoji at the limit is dropped whole", id: "034", typed: "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一😀",
                  saved: "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一" },
            ]
        }

        function test_displayNames(data) {
            testBed.setDevices([Phones.usbPhone(data.id, "仅投屏")])
            reopen()
            named("aliasField").text = data.typed
            mouseClick(named("profileSave"))
            if (data.error) {
                compare(named("profileNote").text, data.error)
                compare(named("aliasField").text, data.typed, "the field keeps what was typed")
                return
            }
            compare(panelsBackend.currentPanel, "")
            compare(deviceProfilesBackend.profileFor(data.id).alias, data.saved)
            compare(devicesBackend.deviceById(data.id).name, data.saved, "the wall shows the saved name")
        }

        function test_sourcesAreSavedAsPicked() {
            testBed.setDevices([Phones.usbPhone("041", "仅投屏")])
            reopen()
            named("projectionPicker").currentIndex = 1
            named("controlPicker").currentIndex = 2
            mouseClick(named("profileSave"))
            compare(deviceProfilesBackend.profileFor("041"), { alias: "iPhone 041", projectionSource: "airplay", controlSource: "ble" })
            panelsBackend.open("profiles")
            reopen()
            compare(sources(), ["AirPlay", "蓝牙HID"])
        }

        function test_iosLineFallsBackWhileUnread() {
            const phone = Phones.usbPhone("001", "连接中")
            phone.osVersion = ""
            testBed.setDevices([phone])
            reopen()
            compare(named("profileLine_osVersion").text, "iOS：未获取")
        }

        function test_pickingAnotherPhoneDropsEditsAndTheError() {
            reopen()
            named("aliasField").text = "   "
            mouseClick(named("profileSave"))
            compare(dialog.saveError, "显示名称需为 1–32 个字符。")
            named("devicePicker").activated(1)
            compare(dialog.deviceId, "002")
            compare(dialog.saveError, "")
            compare(named("profileNote").text, "来源绑定保存为本机档案偏好，当前连接不会立即切换。")
            compare(named("aliasField").text, "<b>客厅</b>")
            compare(sources(), ["AirPlay", "USB"])
        }

        function test_theInformationFollowsTheRecordWhileOpen() {
            reopen()
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.airPlaySender("002", "仅投屏", "<b>客厅</b>")])
            tryCompare(named("profileLine_state"), "text", "连接状态：可控制")
            tryCompare(named("devicePicker"), "displayText", "001 · iPhone 001")
        }

        function test_namesShowAsPlainText() {
            devicesBackend.activeId = "002"
            reopen()
            compare(named("pickerText").textFormat, Text.PlainText)
            compare(named("devicePicker").displayText, "002 · <b>客厅</b>")
            const picker = named("devicePicker")
            picker.popup.open()
            tryVerify(function() { return picker.popup.opened })
            const rows = findChild(picker.popup.contentItem, "pickerRowText")
            verify(rows !== null, "the open list has rows")
            compare(rows.textFormat, Text.PlainText)
            picker.popup.close()
        }

        function test_aClosedPickerHoldsNoRows() {
            reopen()
            const picker = named("devicePicker")
            verify(!picker.popup.visible)
            compare(picker.popup.contentItem.count, 0)
        }
    }
}
