import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The device actions panel over the real device actions controller, with a recording control
// standing in for the phones' readiness: a choice sends nothing, "执行操作" sends the chosen
// action to the ready targets, and the choice and its hint outlive a closing.
Item {
    id: root
    width: 800
    height: 700

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        DeviceActionsPanel { id: panel; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        name: "DeviceActionsPanel"
        when: windowShown

        function named(name) { return Probes.named(this, panel, name) }
        function chips() {
            const found = []
            const list = findAll(panel, "actionsChipText")
            for (const chip of list)
                found.push(chip.text)
            return found
        }
        function findAll(item, name) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    found.push(child)
                found = found.concat(findAll(child, name))
            }
            return found
        }
        function lines() {
            const list = named("actionsResults")
            const found = []
            for (let i = 0; i < list.count; ++i)
                found.push(list.itemAtIndex(i).text)
            return found
        }
        function status() { return Probes.named(this, panel, "footerStatus").text }

        function init() {
            tryVerify(() => !deviceActionsBackend.busy, 5000, "the previous test's action ended")
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制"),
                                Phones.usbPhone("003", "仅投屏")])
            for (const id of ["001", "002", "003"])
                testBed.setControlReady(id, false)
            devicesBackend.clearSelection()
            devicesBackend.activeId = "001"
            testBed.forgetControlCalls()
            panel.selectedAction = "home"
            panel.hint = ""
            slot.visible = true
        }

        function test_activePhoneStandsInForAnEmptySelection() {
            testBed.setControlReady("001", true)
            compare(named("actionsTargetCount").text, "目标设备 · 1 台")
            compare(chips(), ["001"])
            mouseClick(named("actionsSelectAll"))
            compare(named("actionsTargetCount").text, "目标设备 · 3 台")
            mouseClick(named("actionsClear"))
            compare(named("actionsTargetCount").text, "目标设备 · 1 台", "clearing falls back to the active phone")
            compare(chips(), ["001"])
        }

        function test_noPhoneAtAll() {
            testBed.setDevices([])
            devicesBackend.activeId = ""
            verify(named("actionsNoTargets").visible)
            compare(named("actionsTargetCount").text, "目标设备 · 0 台")
            compare(named("actionsReadyCount").text, "可控制 0")
            verify(!named("actionsExecute").enabled)
        }

        // Runs first: the controller has no results yet.
        function test_aaNoRecordYet() {
            verify(named("actionsNoResults").visible)
            compare(lines(), [])
        }

        function test_noneReadyMarksEveryChip() {
            devicesBackend.setSelection(["001", "002"])
            compare(chips(), ["001 · 未就绪", "002 · 未就绪"])
            for (const dot of findAll(panel, "actionsChipDot"))
                compare(dot.color, Qt.color("#d99400"))
            verify(!named("actionsExecute").enabled)
            testBed.setControlReady("002", true)
            compare(chips(), ["001 · 未就绪", "002"])
            compare(named("actionsReadyCount").text, "可控制 1")
            verify(named("actionsExecute").enabled)
        }

        function test_aChoiceSendsNothing_data() {
            return [
                { tag: "home", action: "home", title: "返回主屏幕" },
                { tag: "appSwitcher", action: "appSwitcher", title: "App 切换器" },
                { tag: "controlCenter", action: "controlCenter", title: "控制中心" },
                { tag: "notifications", action: "notifications", title: "通知中心" },
                { tag: "volumeUp", action: "volumeUp", title: "音量增大" },
                { tag: "volumeDown", action: "volumeDown", title: "音量减小" },
                { tag: "lock", action: "lock", title: "锁屏" }
            ]
        }

        function test_aChoiceSendsNothing(data) {
            testBed.setControlReady("001", true)
            const button = named("action_" + data.action)
            verify(button.enabled)
            mouseClick(button)
            compare(panel.selectedAction, data.action)
            compare(status(), "已选择「" + data.title + "」，点击执行操作")
            compare(button.border.color, ui.blue)
            compare(testBed.controlCalls(), [], "a choice sends nothing")
        }

        function test_executeSendsHomeToTheReadyPhones() {
            devicesBackend.setSelection(["001", "002", "003"])
            testBed.setControlReady("001", true)
            testBed.setControlReady("002", true)
            mouseClick(named("action_home"))
            mouseClick(named("actionsExecute"))
            compare(panel.hint, "", "executing clears the hint")
            verify(deviceActionsBackend.busy)
            for (const choice of panel.choices)
                verify(!named("action_" + choice.action).enabled, choice.action + " is disabled while the action runs")
            verify(!named("actionsExecute").enabled)
            compare(status(), deviceActionsBackend.status)
            tryVerify(() => !deviceActionsBackend.busy, 5000, "the home presses were released")
            verify(named("actionsExecute").enabled)
            for (const choice of panel.choices)
                verify(named("action_" + choice.action).enabled, choice.action + " is back")
            compare(testBed.controlCalls(), ["001 button 40 down", "002 button 40 down", "001 button 40 up",
                                             "002 button 40 up"])
            const found = lines()
            compare(found.length, 3)
            verify(found.indexOf("✓ 001 · 已发送") >= 0, found)
            verify(found.indexOf("✓ 002 · 已发送") >= 0, found)
            verify(found.some(line => line.startsWith("! 003 · ")), found)
        }

        // The host creates the panel once: the choice and its hint survive a closing.
        function test_choiceAndHintOutliveAClosing() {
            testBed.setControlReady("001", true)
            mouseClick(named("action_volumeUp"))
            slot.visible = false
            slot.visible = true
            compare(panel.selectedAction, "volumeUp")
            compare(status(), "已选择「音量增大」，点击执行操作")
        }

        function test_cancelCloses() {
            panelsBackend.open("actions")
            mouseClick(named("actionsCancel"))
            compare(panelsBackend.currentPanel, "")
        }
    }
}
