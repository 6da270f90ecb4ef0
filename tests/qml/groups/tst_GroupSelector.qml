import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The sidebar's group section over the real device model and group store: counts that ignore the
// filters, the selection box's three looks, rows made afresh on every store change and on the
// order switch, chips that add to the selection, and the source pills.
Item {
    id: root
    width: 300
    height: 700

    UiContext { id: ui }

    GroupSelector { id: selector; ui: ui; width: 260 }

    TestCase {
        name: "GroupSelector"
        when: windowShown

        function init() {
            for (const name of deviceGroupsBackend.names.slice())
                deviceGroupsBackend.remove(name)
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.usbPhone("002", "可控制"),
                                Phones.airPlaySender("003", "仅投屏"), Phones.usbPhone("004", "仅投屏"),
                                Phones.airPlaySender("005", "仅投屏")])
            devicesBackend.clearSelection()
            devicesBackend.filterMode = "全部"
            devicesBackend.searchText = ""
            devicesBackend.groupFilter = "全部设备"
            selector.sortByName = false
            panelsBackend.close()
        }

        // The row in the column now; a replaced row may linger as an object until it is deleted.
        function row(name) {
            const rows = Probes.named(this, selector, "groupRows")
            for (let i = 0; i < rows.children.length; ++i) {
                if (rows.children[i].groupName === name)
                    return rows.children[i]
            }
            verify(false, "no row for " + name)
        }
        function inRow(name, part) { return Probes.named(this, row(name), part) }
        function rowNames() {
            const rows = Probes.named(this, selector, "groupRows")
            const names = []
            for (let i = 0; i < rows.children.length; ++i) {
                if (rows.children[i].groupName !== undefined)
                    names.push(rows.children[i].groupName)
            }
            return names
        }
        function glyph(name) {
            const box = inRow(name, "groupSelectionGlyph")
            return box.visible ? box.text : ""
        }
        function makeGroups() {
            deviceGroupsBackend.create("上海")
            deviceGroupsBackend.create("北京")
            deviceGroupsBackend.assign(["001", "002"], "上海")
            deviceGroupsBackend.assign(["003"], "北京")
            settle()
        }
        // The column places rebuilt rows when it is next drawn; clicks aim at their places.
        function settle() {
            wait(0)
            waitForRendering(root)
        }

        function test_noPhones() {
            makeGroups()
            testBed.setDevices([])
            for (const name of ["全部设备", "上海", "北京"]) {
                compare(inRow(name, "groupCountBadge").children[0].text, "0", name)
                compare(glyph(name), "", name)
            }
            verify(!inRow("全部设备", "groupChipArea").visible)
            compare(inRow("全部设备", "groupChipArea").height, 0)
        }

        function test_countsIgnoreTheFilters() {
            makeGroups()
            devicesBackend.filterMode = "AirPlay"
            devicesBackend.searchText = "003"
            compare(row("全部设备").memberCount, 5)
            compare(row("上海").memberCount, 2)
            compare(devicesBackend.visibleDevices.length, 1)
        }

        function test_selectionBoxLooks() {
            makeGroups()
            mouseClick(inRow("上海", "groupSelectionBox"))
            compare(devicesBackend.selectedIds, ["001", "002"])
            settle()
            compare(glyph("上海"), "\u2713")
            compare(glyph("全部设备"), "\u2212")
            devicesBackend.toggleSelection("004", true)
            compare(glyph("上海"), "\u2713", "one phone more elsewhere leaves the group's tick")
            devicesBackend.toggleSelection("002", true)
            compare(glyph("上海"), "\u2212")
            mouseClick(inRow("上海", "groupSelectionBox"))
            verify(devicesBackend.selectedIds.indexOf("002") >= 0, "the box adds the missing phone")
            compare(glyph("上海"), "\u2713")
        }

        function test_allDevicesBoxSelectsHiddenPhonesAndClearsAll() {
            devicesBackend.filterMode = "USB"
            mouseClick(inRow("全部设备", "groupSelectionBox"))
            compare(devicesBackend.selectedIds.slice().sort(), ["001", "002", "003", "004", "005"])
            mouseClick(inRow("全部设备", "groupSelectionBox"))
            compare(devicesBackend.selectedIds, [])
        }

        function test_rowClicksFilterInBothDirections() {
            makeGroups()
            const body = inRow("上海", "groupRowBody")
            verify(!row("上海").expanded)
            mouseClick(body)
            verify(row("上海").expanded)
            compare(devicesBackend.groupFilter, "上海")
            devicesBackend.groupFilter = "全部设备"
            mouseClick(body)
            verify(!row("上海").expanded)
            compare(devicesBackend.groupFilter, "上海", "collapsing filters by the group too")
            mouseClick(inRow("全部设备", "groupRowBody"))
            compare(devicesBackend.groupFilter, "全部设备")
        }

        function test_storeChangesRebuildTheRows() {
            makeGroups()
            mouseClick(inRow("上海", "groupRowBody"))
            verify(row("上海").expanded)
            deviceGroupsBackend.assign(["004"], "北京")
            settle()
            verify(!row("上海").expanded, "an assignment collapses every row")
            verify(row("全部设备").expanded)
            devicesBackend.groupFilter = "北京"
            deviceGroupsBackend.remove("北京")
            settle()
            compare(rowNames(), ["全部设备", "上海"])
            compare(devicesBackend.groupFilter, "全部设备")
        }

        function test_nameOrderSwitch() {
            makeGroups()
            deviceGroupsBackend.create("广州")
            settle()
            compare(rowNames(), ["全部设备", "上海", "北京", "广州"])
            mouseClick(inRow("上海", "groupRowBody"))
            mouseClick(Probes.named(this, selector, "sortByNameSwitch"))
            settle()
            compare(selector.sortByName, true)
            compare(rowNames(), ["全部设备", "北京", "广州", "上海"])
            verify(!row("上海").expanded)
            mouseClick(Probes.named(this, selector, "sortByNameSwitch"))
            compare(rowNames(), ["全部设备", "上海", "北京", "广州"])
        }

        function test_chipsAddToTheSelection() {
            makeGroups()
            devicesBackend.setSelection(["004"])
            mouseClick(inRow("上海", "groupRowBody"))
            settle()
            const chip = inRow("上海", "groupChip_002")
            mouseClick(chip)
            compare(devicesBackend.selectedIds, ["004", "002"])
            compare(devicesBackend.activeId, "002")
            compare(String(chip.color), String(ui.blue))
            mouseClick(chip)
            compare(devicesBackend.selectedIds, ["004"])
        }

        function test_sourcePillsAndButtons() {
            mouseClick(Probes.named(this, selector, "sourcePill_AirPlay"))
            compare(devicesBackend.filterMode, "AirPlay")
            compare(String(Probes.named(this, selector, "sourcePill_AirPlay").color), String(ui.blue))
            mouseClick(Probes.named(this, selector, "newGroupButton"))
            compare(panelsBackend.currentPanel, "group")
            mouseClick(Probes.named(this, selector, "sortPanelButton"))
            compare(panelsBackend.currentPanel, "sort")
        }

        function test_groupNamesArePlainText() {
            deviceGroupsBackend.create("<b>x</b>")
            const name = inRow("<b>x</b>", "groupRowName")
            compare(name.textFormat, Text.PlainText)
            compare(name.text, "<b>x</b>")
        }
    }
}
