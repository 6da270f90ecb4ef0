import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The group dialog over the real group store and device model: opening state, the editor, the
// two-click delete, marking, and the group filter following renames and deletes.
Item {
    id: root
    width: 900
    height: 700

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        DeviceGroupDialog { id: dialog; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        name: "DeviceGroupDialog"
        when: windowShown

        function init() {
            for (const name of deviceGroupsBackend.names.slice())
                deviceGroupsBackend.remove(name)
            devicesBackend.groupFilter = "全部设备"
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.usbPhone("002", "可控制"),
                                Phones.airPlaySender("003", "仅投屏", "<b>客厅</b>")])
            devicesBackend.clearSelection()
        }

        function named(name) { return Probes.named(this, dialog, name) }
        function reopen() {
            slot.visible = false
            slot.visible = true
            wait(0)
            waitForRendering(dialog)
        }
        function click(name) {
            const item = named(name)
            verify(item.enabled, name + " is enabled")
            mouseClick(item)
        }
        function row(id) { return named("groupDeviceRow_" + id) }
        function membership(id) { return Probes.named(this, row(id), "groupRowMembership").text }
        function typeName(text) {
            const field = named("groupNameField")
            field.text = ""
            field.forceActiveFocus()
            field.insert(0, text)
        }
        function save() {
            click("groupEditSave")
            wait(0)
        }
        function createGroup(name) {
            click("groupCreate")
            typeName(name)
            save()
            compare(dialog.editMode, "", "the editor closed after saving " + name)
        }

        function test_noGroupAtAll() {
            reopen()
            compare(named("groupPicker").displayText, "请先新建分组")
            compare(dialog.targetGroup, "")
            for (const name of ["groupRename", "groupDelete", "groupMark", "groupUnmark"]) {
                verify(!named(name).enabled, name + " is disabled")
                compare(named(name).opacity, 0.5)
            }
            mouseClick(row("002"))
            verify(named("groupUnmark").enabled)
            verify(!named("groupMark").enabled)
            click("groupUnmark")
            compare(dialog.message, "已取消分组标记。")
        }

        function test_noPhoneShowsTheHint() {
            testBed.setDevices([])
            reopen()
            verify(named("groupDevicesEmpty").visible)
            verify(!named("groupDeviceRows").visible)
        }

        function test_openingTicksTheWallsSelectionAndStartsAfreshEachTime() {
            devicesBackend.setSelection(["001", "003"])
            reopen()
            compare(dialog.checkedIds, { "001": true, "003": true })
            compare(dialog.checkedCount, 2)
            mouseClick(row("001"))
            mouseClick(row("002"))
            compare(dialog.checkedIds, { "001": false, "002": true, "003": true })
            compare(dialog.checkedCount, 2)
            devicesBackend.setSelection(["002"])
            reopen()
            compare(dialog.checkedIds, { "002": true })
        }

        function test_eachTickIsANewMap() {
            reopen()
            const before = dialog.checkedIds
            mouseClick(row("001"))
            verify(dialog.checkedIds !== before)
            compare(before, {})
        }

        function test_names_data() {
            return [
                { tag: "spaces around are dropped", typed: "  门店 A  ", saved: "门店 A", error: "" },
                { tag: "reserved with spaces", typed: " 全部设备 ", saved: "", error: "该名称为系统保留分组。" },
                { tag: "reserved no group", typed: "未分组", saved: "", error: "该名称为系统保留分组。" },
                { tag: "spaces only", typed: "   ", saved: "", error: "分组名需为 1–24 个字符。" },
                { tag: "24 characters", typed: "一二三四五六七八九十一二三四五六七八九十一二三四", saved: "一二三四五六七八九十一二三四五六七八九十一二三四", error: "" },
                { tag: "a 25th is not taken", typed: "一二三四五六七八九十一二三四五六七八九十一二三四五", saved: "一二三四五六七八九十一二三四五六七八九十一二三四", error: "" },
                { tag: "an emoji at the limit is dropped whole", typed: "一二三四五六七八九十一二三四五六七八九十一二三😀", saved: "一二三四五六七八九十一二三四五六七八九十一二三", error: "" },
                { tag: "markup is a name", typed: "<b>x</b>", saved: "<b>x</b>", error: "" },
            ]
        }

        function test_names(data) {
            reopen()
            click("groupCreate")
            typeName(data.typed)
            save()
            compare(named("editError").text, data.error)
            if (data.error !== "") {
                compare(dialog.editMode, "create", "the editor stays open")
                compare(named("groupNameField").text, data.typed)
                compare(deviceGroupsBackend.names, [])
                return
            }
            compare(deviceGroupsBackend.names, [data.saved])
            compare(dialog.targetGroup, data.saved)
            tryCompare(named("groupPicker"), "displayText", data.saved)
            compare(dialog.message, "分组已保存到本地配置。")
        }

        function test_duplicateNameKeepsTheEditorOpen() {
            reopen()
            createGroup("A")
            click("groupCreate")
            typeName("A")
            save()
            compare(named("editError").text, "已有同名分组。")
            compare(dialog.editMode, "create")
            click("groupEditCancel")
            compare(dialog.editMode, "")
            compare(named("groupNameField").text, "A", "the field keeps its text until the editor opens again")
        }

        function test_enterSavesAsTheButtonDoes() {
            reopen()
            click("groupCreate")
            typeName("键入")
            keyClick(Qt.Key_Return)
            wait(0)
            compare(deviceGroupsBackend.names, ["键入"])
            compare(dialog.editMode, "")
        }

        function test_renameKeepsTheWallsFilterOnTheGroup() {
            reopen()
            createGroup("A")
            devicesBackend.groupFilter = "A"
            click("groupRename")
            compare(named("groupNameField").text, "A")
            typeName("B")
            save()
            compare(deviceGroupsBackend.names, ["B"])
            compare(devicesBackend.groupFilter, "B")
            compare(dialog.targetGroup, "B")
            click("groupRename")
            save()
            compare(dialog.message, "分组已保存到本地配置。")
            compare(deviceGroupsBackend.names, ["B"])
        }

        function test_markingAndUnmarking() {
            reopen()
            createGroup("A")
            mouseClick(row("001"))
            mouseClick(row("003"))
            compare(membership("001"), "未加入 · USB")
            click("groupMark")
            compare(dialog.message, "已标记到\u201cA\u201d。")
            tryVerify(function() { return devicesBackend.deviceById("001").group === "A" }, 5000, "001 joined A")
            compare(membership("001"), "已在本组 · USB")
            compare(membership("003"), "已在本组 · AirPlay")
            compare(membership("002"), "未加入 · USB")
            compare(dialog.checkedCount, 2, "the ticks stay after a marking")
            dialog.message = ""
            click("groupMark")
            compare(dialog.message, "已标记到\u201cA\u201d。", "marking again still succeeds")
            compare(named("groupPicker").displayText, "A", "the rebuilt list keeps its entry")
            click("groupUnmark")
            compare(dialog.message, "已取消分组标记。")
            tryVerify(function() { return devicesBackend.deviceById("001").group === "未分组" }, 5000, "001 left A")
        }

        function test_deleteInTwoClicksClearsTheFilter() {
            reopen()
            createGroup("A")
            createGroup("B")
            dialog.selectGroup("A")
            wait(0)
            mouseClick(row("002"))
            click("groupMark")
            devicesBackend.groupFilter = "A"
            click("groupDelete")
            compare(named("groupDelete").label, "确认删除")
            compare(dialog.message, "再次点击确认删除；设备会保留在\u201c全部设备\u201d。")
            compare(deviceGroupsBackend.names, ["A", "B"])
            click("groupDelete")
            compare(deviceGroupsBackend.names, ["B"])
            compare(dialog.message, "分组已删除，设备未删除。")
            compare(devicesBackend.groupFilter, "全部设备")
            compare(dialog.targetGroup, "B")
            compare(named("groupDelete").label, "删除分组")
            compare(devicesBackend.deviceById("002").group, "未分组")
            compare(membership("002"), "未加入 · USB")
        }

        function test_pickingAnotherGroupDisarmsTheDelete() {
            reopen()
            createGroup("A")
            createGroup("B")
            click("groupDelete")
            click("groupCreate")
            compare(named("groupDelete").label, "确认删除", "the editor leaves an armed delete armed")
            click("groupEditCancel")
            const picker = named("groupPicker")
            picker.activated(picker.indexOfValue("A"))
            compare(dialog.pendingDelete, false)
            compare(named("groupDelete").label, "删除分组")
            compare(dialog.message, "再次点击确认删除；设备会保留在\u201c全部设备\u201d。")
        }

        // A group made or renamed after the delete was armed is the new target: the next click
        // only arms again, so no group is deleted that the operator never armed.
        function test_aNewTargetDisarmsTheDelete_data() {
            return [
                { tag: "create", mode: "create", name: "C", names: ["A", "B", "C"] },
                { tag: "rename", mode: "rename", name: "Z", names: ["Z", "B"] }
            ]
        }
        function test_aNewTargetDisarmsTheDelete(data) {
            reopen()
            createGroup("A")
            createGroup("B")
            dialog.selectGroup("A")
            wait(0)
            click("groupDelete")
            compare(named("groupDelete").label, "确认删除")
            click(data.mode === "create" ? "groupCreate" : "groupRename")
            typeName(data.name)
            save()
            compare(dialog.targetGroup, data.name)
            compare(dialog.pendingDelete, false)
            compare(named("groupDelete").label, "删除分组")
            click("groupDelete")
            compare(deviceGroupsBackend.names, data.names, "one click after the change deletes nothing")
            compare(named("groupDelete").label, "确认删除")
        }

        function test_ticksOfPhonesThatLeftStillCount() {
            reopen()
            createGroup("A")
            mouseClick(row("002"))
            testBed.setDevices([Phones.usbPhone("001", "仅投屏")])
            compare(dialog.checkedCount, 1)
            verify(named("groupMark").enabled)
            click("groupMark")
            compare(dialog.message, "已标记到\u201cA\u201d。")
        }

        function test_namesShowAsPlainText() {
            reopen()
            const name = Probes.named(this, row("003"), "groupRowName")
            compare(name.textFormat, Text.PlainText)
            compare(name.text, "003 · <b>客厅</b>")
        }
    }
}
