import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

Item {
    id: root
    width: 1440
    height: 120

    UiContext { id: ui }

    MainToolbar {
        id: toolbar
        ui: ui
        width: 1440
        height: 54
    }

    TestCase {
        id: testCase
        name: "MainToolbar"
        when: windowShown

        function init() {
            toolbar.width = 1440
            settingsBackend.darkMode = false
            settingsBackend.sidebarVisible = true
            settingsBackend.framelessPreview = false
            panelsBackend.close()
            synchronizedControlBackend.fakeRefuseSwitchOn(false)
            synchronizedControlBackend.fakeCanEnable(true)
            synchronizedControlBackend.enabled = false
            synchronizedControlBackend.fakeCanEnable(false)
            mouseMove(root, 5, 110)
        }

        function test_toolOpensItsPanel_data() {
            return [
                { tag: "window", key: "window", label: "窗口管理" },
                { tag: "actions", key: "actions", label: "设备操作" },
                { tag: "mapping", key: "mapping", label: "键位映射" },
                { tag: "driver", key: "driver", label: "驱动管理" },
                { tag: "output", key: "output", label: "录制输出" },
                { tag: "audio", key: "audio", label: "音频设置" },
                { tag: "api", key: "api", label: "本地API" },
                { tag: "logs", key: "logs", label: "运行日志" }
            ]
        }

        function test_toolOpensItsPanel(data) {
            const button = Probes.named(testCase, toolbar, "tool_" + data.key)
            compare(button.label, data.label)
            compare(button.height, 28)
            mouseClick(button)
            compare(panelsBackend.currentPanel, data.key)
            // A second click on the open panel's button leaves it open.
            mouseClick(button)
            compare(panelsBackend.currentPanel, data.key)
        }

        function test_sidebarButtonFlipsTheSetting() {
            mouseClick(Probes.named(testCase, toolbar, "sidebarButton"))
            compare(settingsBackend.sidebarVisible, false)
            mouseClick(Probes.named(testCase, toolbar, "sidebarButton"))
            compare(settingsBackend.sidebarVisible, true)
        }

        function test_narrowToolbar_data() {
            return [
                { tag: "1440 px", width: 1440, shown: true },
                { tag: "1000 px", width: 1000, shown: true },
                { tag: "999 px", width: 999, shown: false },
                { tag: "760 px", width: 760, shown: false }
            ]
        }

        function test_narrowToolbar(data) {
            toolbar.width = data.width
            for (const name of ["selectAllButton", "clearSelectionButton", "framelessButton"])
                compare(Probes.named(testCase, toolbar, name).visible, data.shown, name)
            verify(Probes.named(testCase, toolbar, "synchronizedControlCluster").visible)
            const left = Probes.named(testCase, toolbar, "toolbarLeftGroup")
            const group = Probes.named(testCase, toolbar, "toolGroup")
            verify(left.clip)
            verify(group.visible)
            const right = Probes.named(testCase, toolbar, "toolbarRightGroup")
            compare(left.x + left.width + 12, right.x)
            if (data.width === 760)
                verify(group.x + group.width > left.width, "the tool group is cut at its right end")
        }

        function test_selectionButtons() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制")])
            mouseClick(Probes.named(testCase, toolbar, "selectAllButton"))
            compare(devicesBackend.selectedIds.length, 2)
            mouseClick(Probes.named(testCase, toolbar, "clearSelectionButton"))
            compare(devicesBackend.selectedIds.length, 0)
            testBed.setDevices([])
        }

        function test_framelessButton() {
            const button = Probes.named(testCase, toolbar, "framelessButton")
            compare(button.label, "无边框")
            compare(button.active, false)
            mouseClick(button)
            compare(settingsBackend.framelessPreview, true)
            compare(button.label, "无边框 ✓")
            compare(button.active, true)
        }

        function test_clusterDisabledWhenSwitchingOnIsNotPossible() {
            const toggle = Probes.named(testCase, toolbar, "synchronizedControlToggle")
            const cluster = Probes.named(testCase, toolbar, "synchronizedControlCluster")
            compare(toggle.enabled, false)
            compare(cluster.opacity, 0.45)
            const writes = synchronizedControlBackend.fakeWrites()
            mouseClick(toggle)
            compare(synchronizedControlBackend.fakeWrites(), writes)
            compare(Probes.named(testCase, toolbar, "synchronizedControlTip").text, "请先选中至少两台可控制的手机")
        }

        function test_clusterSwitchesOnAndStaysEnabledWhileOn() {
            const toggle = Probes.named(testCase, toolbar, "synchronizedControlToggle")
            const label = Probes.named(testCase, toolbar, "synchronizedControlLabel")
            synchronizedControlBackend.fakeCanEnable(true)
            compare(toggle.enabled, true)
            compare(Probes.named(testCase, toolbar, "synchronizedControlCluster").opacity, 1)
            compare(Probes.named(testCase, toolbar, "synchronizedControlTip").text,
                    "开启群控：将点按、拖动、滑动同步到其他选中手机")
            compare(String(label.color), String(ui.muted))
            mouseClick(toggle)
            compare(synchronizedControlBackend.enabled, true)
            compare(toggle.checked, true)
            compare(String(label.color), String(ui.blue))
            compare(String(toggle.onColor), String(ui.blue))
            tryCompare(Probes.named(testCase, toggle, "switchKnob"), "x", 28 - 12 - 2, 2000, "the knob at the right end")
            compare(Probes.colorAt(testCase, toggle, 4, 8), String(ui.blue))
            settingsBackend.darkMode = true
            compare(Probes.colorAt(testCase, toggle, 4, 8), "#0a84ff")
            settingsBackend.darkMode = false
            synchronizedControlBackend.fakeStatus("已选目标 2 台，可控 2 台。", "")
            compare(Probes.named(testCase, toolbar, "synchronizedControlTip").text, "群控已开启\n已选目标 2 台，可控 2 台。")
            // The selection shrank: it can no longer be switched on, but still off.
            synchronizedControlBackend.fakeCanEnable(false)
            compare(toggle.enabled, true)
            mouseClick(toggle)
            compare(synchronizedControlBackend.enabled, false)
            compare(toggle.checked, false)
        }

        function test_refusedSwitchOnStaysOff() {
            const toggle = Probes.named(testCase, toolbar, "synchronizedControlToggle")
            synchronizedControlBackend.fakeCanEnable(true)
            synchronizedControlBackend.fakeRefuseSwitchOn(true)
            mouseClick(toggle)
            compare(synchronizedControlBackend.enabled, false)
            compare(toggle.checked, false)
            compare(Probes.named(testCase, toggle, "switchKnob").x, 2)
        }

        function test_clusterTooltipAfterHover() {
            const cluster = Probes.named(testCase, toolbar, "synchronizedControlCluster")
            const tip = Probes.named(testCase, toolbar, "synchronizedControlTip")
            compare(tip.delay, 300)
            mouseMove(cluster, 5, 15)
            tryVerify(function() { return tip.visible }, 3000, "the group-control tooltip")
            compare(tip.contentItem.textFormat, Text.PlainText)
        }

        function test_themeSwapsIconsAndFills() {
            const icon = Probes.named(testCase, Probes.named(testCase, toolbar, "tool_window"), "toolIcon")
            verify(String(icon.source).endsWith("/toolbar/light/window.svg"))
            compare(Probes.colorAt(testCase, toolbar, 5, 27), "#f3f5f9")
            const group = Probes.named(testCase, toolbar, "toolGroup")
            compare(Probes.colorAt(testCase, group, 0, 17), "#d2d7e0")
            settingsBackend.darkMode = true
            verify(String(icon.source).endsWith("/toolbar/dark/window.svg"))
            compare(Probes.colorAt(testCase, toolbar, 5, 27), "#1b2330")
            compare(Probes.colorAt(testCase, group, 0, 17), "#3b4658")
            const button = Probes.named(testCase, toolbar, "tool_logs")
            mouseMove(button, 3, 14)
            tryVerify(function() { return button.hovered }, 2000, "the pointer over the logs button")
            compare(Probes.colorAt(testCase, button, 3, 14), "#334761")
            settingsBackend.darkMode = false
            compare(Probes.colorAt(testCase, button, 3, 14), "#dbeaff")
        }
    }
}
