import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

Item {
    id: root
    width: 1200
    height: 800

    UiContext { id: ui }

    // Something of the workbench under the veil, to see whether a click gets through.
    Rectangle {
        id: behind
        property int clicks: 0
        anchors.fill: parent
        color: "white"
        MouseArea { anchors.fill: parent; onClicked: behind.clicks += 1 }
    }

    PanelDialog { id: host; ui: ui; anchors.fill: parent }

    SignalSpy { id: setupSpy; target: host; signalName: "wirelessSetupRequested" }

    TestCase {
        name: "PanelDialog"
        when: windowShown

        readonly property var ownPanels: ({ "connect": "usbControlPanel", "text": "textInputDialog",
                                            "driver": "driverPanel", "diag": "diagnosticsDialog",
                                            "settings": "settingsDialog", "logs": "logDialog",
                                            "group": "deviceGroupDialog", "profiles": "deviceProfileDialog",
                                            "audio": "audioSettingsPanel", "capture": "screenshotDialog",
                                            "window": "windowManagementPanel", "actions": "deviceActionsPanel" })

        function init() {
            panelsBackend.close()
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.usbPhone("002", "仅投屏"),
                                Phones.usbPhone("003", "仅投屏")])
            devicesBackend.clearSelection()
            devicesBackend.activeId = "001"
            usbControlBackend.fakeStates({})
            usbControlBackend.fakeFacts({})
            usbControlBackend.fakeForget()
            behind.clicks = 0
            setupSpy.clear()
        }

        function visibleItem() {
            const candidates = Object.values(ownPanels).concat(["panelPlaceholder"])
            const shown = candidates.filter(name => Probes.named(this, host, name).visible)
            compare(shown.length, 1, "exactly one panel is shown, not " + shown)
            return shown[0]
        }

        function test_keys_data() {
            const keys = ["driver", "connect", "capture", "logs", "profiles", "text", "group", "diag",
                          "settings", "window", "actions", "mapping", "output", "audio", "api", "sort",
                          "no-such-panel"]
            return keys.map(key => ({ tag: key, key: key }))
        }

        // Until a key's panel joins the host, its key shows the placeholder with the registry's
        // title; a key unknown to the registry shows itself as the title.
        function test_keys(data) {
            compare(host.visible, false)
            panelsBackend.open(data.key)
            verify(host.visible)
            const expected = ownPanels[data.key] || "panelPlaceholder"
            compare(visibleItem(), expected)
            if (expected === "panelPlaceholder") {
                const title = Probes.named(this, host, "placeholderTitle").text
                compare(title, panelsBackend.title(data.key))
                if (data.key === "sort")
                    compare(title, "设备排序")
                if (data.key === "no-such-panel")
                    compare(title, "no-such-panel")
                compare(Probes.named(this, host, "placeholderDescription").text,
                        panelsBackend.description(data.key))
                compare(Probes.named(this, host, "placeholderNote").text, "此功能尚未接入实际服务。")
            }
        }

        function test_sortShowsDefaultDescription() {
            panelsBackend.open("sort")
            compare(Probes.named(this, host, "placeholderDescription").text,
                    "此面板为界面预览，待对应服务接入后开放实际操作。")
            compare(Probes.named(this, host, "placeholderCross").label, "✕")
            compare(Probes.named(this, host, "placeholderClose").label, "关闭")
        }

        function test_veilColour() {
            panelsBackend.open("sort")
            const veil = Probes.named(this, host, "panelVeil")
            compare(String(veil.color), "#720e1829")
        }

        function test_closing_data() {
            return [
                { tag: "Esc on placeholder", key: "sort", how: "esc" },
                { tag: "Esc on control panel", key: "connect", how: "esc" },
                { tag: "Esc on text dialog", key: "text", how: "esc" },
                { tag: "veil on placeholder", key: "sort", how: "veil" },
                { tag: "veil on control panel", key: "connect", how: "veil" },
                { tag: "veil on text dialog", key: "text", how: "veil" },
                { tag: "cross of placeholder", key: "sort", how: "placeholderCross" },
                { tag: "close of placeholder", key: "sort", how: "placeholderClose" },
                { tag: "cross of control panel", key: "connect", how: "controlCross" },
                { tag: "cross of text dialog", key: "text", how: "textCross" },
            ]
        }

        function test_closing(data) {
            panelsBackend.open(data.key)
            if (data.how === "esc")
                keyClick(Qt.Key_Escape)
            else if (data.how === "veil")
                mouseClick(root, 8, 8)
            else
                mouseClick(Probes.named(this, host, data.how))
            compare(panelsBackend.currentPanel, "")
            verify(!host.visible)
            compare(behind.clicks, 0, "the click stayed on the veil")
        }

        function test_insideClicksKeepOpen_data() {
            return [
                { tag: "placeholder", key: "sort", item: "panelPlaceholder" },
                { tag: "control panel", key: "connect", item: "usbControlPanel" },
                { tag: "text dialog", key: "text", item: "textInputDialog" },
            ]
        }

        // Corners and the middle of each card: its empty areas too.
        function test_insideClicksKeepOpen(data) {
            panelsBackend.open(data.key)
            const card = Probes.named(this, host, data.item)
            const points = [[12, 12], [card.width - 12, card.height - 60], [card.width / 2, card.height / 2 - 40],
                            [12, card.height - 12]]
            for (const point of points) {
                mouseClick(card, point[0], point[1])
                compare(panelsBackend.currentPanel, data.key, "a click at " + point + " closed it")
            }
        }

        function test_switchReplacesAtOnce() {
            panelsBackend.open("text")
            panelsBackend.open("sort")
            compare(visibleItem(), "panelPlaceholder")
            panelsBackend.open("connect")
            compare(visibleItem(), "usbControlPanel")
        }

        // The host scans as the veil appears for "connect", the panel on each showing.
        function test_refreshCounts() {
            let before = usbDiscoveryBackend.fakeRefreshes()
            panelsBackend.open("connect")
            compare(usbDiscoveryBackend.fakeRefreshes() - before, 2, "host and panel each scan once")
            panelsBackend.open("text")
            before = usbDiscoveryBackend.fakeRefreshes()
            panelsBackend.open("connect")
            compare(usbDiscoveryBackend.fakeRefreshes() - before, 1, "a switch: only the panel scans")
            panelsBackend.close()
            before = usbDiscoveryBackend.fakeRefreshes()
            panelsBackend.open("sort")
            compare(usbDiscoveryBackend.fakeRefreshes() - before, 0)
        }

        function test_placeholderCount_data() {
            return [
                { tag: "three selected", selected: ["001", "002", "003"], devices: 3, count: 3 },
                { tag: "none selected, an active phone", selected: [], devices: 3, count: 1 },
                { tag: "no device at all", selected: [], devices: 0, count: 0 },
            ]
        }

        function test_placeholderCount(data) {
            if (data.devices === 0)
                testBed.setDevices([])
            devicesBackend.setSelection(data.selected)
            panelsBackend.open("info")
            compare(Probes.named(this, host, "placeholderCount").text, "目标设备 · " + data.count + " 台")
        }

        function test_placeholderSize() {
            panelsBackend.open("image")
            const card = Probes.named(this, host, "panelPlaceholder")
            compare(card.width, 600)
            compare(card.height, 480)
            compare(card.radius, 16)
        }

        // What a panel holds survives hiding, and its on-show actions run again.
        function test_hiddenStateSurvives() {
            panelsBackend.open("text")
            const dialog = Probes.named(this, host, "textInputDialog")
            dialog.text = "留着的文字"
            panelsBackend.close()
            panelsBackend.open("text")
            compare(dialog.text, "留着的文字")
            compare(Probes.named(this, host, "textInput").text, "留着的文字")
            usbControlBackend.fakeForget()
            panelsBackend.open("connect")
            panelsBackend.close()
            panelsBackend.open("connect")
            compare(usbControlBackend.fakeCalls(), ["inspect:001", "inspect:001"])
        }

        // The host moves no focus: opening leaves it where it was.
        function test_noFocusMoved() {
            behind.forceActiveFocus()
            verify(behind.activeFocus)
            panelsBackend.open("text")
            verify(behind.activeFocus)
            verify(!Probes.named(this, host, "textInput").activeFocus)
        }

        function test_wirelessSetupIsPassedOn() {
            testBed.setDevices([])
            panelsBackend.open("connect")
            Probes.named(this, host, "usbControlPanel").wirelessSetupRequested("A01")
            compare(setupSpy.count, 1)
            compare(setupSpy.signalArguments[0][0], "A01")
        }
    }
}
