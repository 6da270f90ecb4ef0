import QtQuick
import QtTest
import Tavrin_iPhone

TestCase {
    id: testCase
    name: "UiContext"

    UiContext { id: ui }

    function init() {
        settingsBackend.darkMode = false
        usbControlBackend.fakeStates({})
        usbProjectionBackend.fakeStatuses({})
    }

    function test_aliases_data() {
        return [
            { tag: "settings", alias: "settings", published: settingsBackend },
            { tag: "devices", alias: "devices", published: devicesBackend },
            { tag: "profiles", alias: "profiles", published: deviceProfilesBackend },
            { tag: "groups", alias: "groups", published: deviceGroupsBackend },
            { tag: "panels", alias: "panels", published: panelsBackend },
            { tag: "windowManagement", alias: "windowManagement", published: windowManagementBackend },
            { tag: "deviceActions", alias: "deviceActions", published: deviceActionsBackend },
            { tag: "keyMappings", alias: "keyMappings", published: keyMappingsBackend },
            { tag: "mediaOutput", alias: "mediaOutput", published: mediaOutputBackend },
            { tag: "audioSettings", alias: "audioSettings", published: audioSettingsBackend },
            { tag: "localApi", alias: "localApi", published: localApiBackend },
            { tag: "usbDiscovery", alias: "usbDiscovery", published: usbDiscoveryBackend },
            { tag: "usbDrivers", alias: "usbDrivers", published: usbDriversBackend },
            { tag: "usbDriverInventory", alias: "usbDriverInventory", published: usbDriverInventoryBackend },
            { tag: "usbPreflight", alias: "usbPreflight", published: usbPreflightBackend },
            { tag: "control", alias: "control", published: usbControlBackend },
            { tag: "synchronizedControl", alias: "synchronizedControl", published: synchronizedControlBackend },
            { tag: "projection", alias: "projection", published: usbProjectionBackend },
            { tag: "workflow", alias: "workflow", published: usbWorkflowBackend },
            { tag: "screenshot", alias: "screenshot", published: screenshotBackend },
            { tag: "logs", alias: "logs", published: logsBackend }
        ]
    }

    function test_aliases(data) {
        verify(data.published !== null && data.published !== undefined)
        verify(ui[data.alias] === data.published, data.alias)
    }

    function test_aliasesCannotBeReassigned() {
        let refused = false
        try {
            ui.settings = null
        } catch (error) {
            refused = true
        }
        verify(refused, "an alias took a new object")
        verify(ui.settings === settingsBackend)
    }

    function test_palette_data() {
        return [
            { tag: "bg", light: "#eef2f8", dark: "#151b29" },
            { tag: "surface", light: "#ffffff", dark: "#222a3a" },
            { tag: "surface2", light: "#f7f9fc", dark: "#1d2533" },
            { tag: "ink", light: "#202b3c", dark: "#f3f6fb" },
            { tag: "muted", light: "#687789", dark: "#a1adbf" },
            { tag: "line", light: "#dce3ee", dark: "#354052" },
            { tag: "blue", light: "#0071e3", dark: "#0a84ff" }
        ]
    }

    // The colours are live bindings: writing the stored setting recolours at once.
    function test_palette(data) {
        compare(ui.darkMode, false)
        compare(String(ui[data.tag]), data.light)
        settingsBackend.darkMode = true
        compare(ui.darkMode, true)
        compare(String(ui[data.tag]), data.dark)
    }

    function test_wirelessWorkflow_data() {
        return [
            { tag: "ready projection-only phone", state: "仅投屏", control: { ready: true, busy: true, status: "x" },
              projection: "", phase: "Ready", message: undefined },
            { tag: "busy wins over a broken connection", state: "连接中断", control: { busy: true, status: "正在握手" },
              projection: "断开", phase: "Controlling", message: "正在握手" },
            { tag: "busy wins over casting", state: "投屏准备中", control: { busy: true, status: "排队" },
              projection: "准备", phase: "Controlling", message: "排队" },
            { tag: "ready but not projection-only is not ready", state: "连接中", control: { ready: true },
              projection: "", phase: undefined, message: undefined },
            { tag: "projection-only with a control status", state: "仅投屏", control: { status: "iOS 过低" },
              projection: "", phase: "ProjectionOnly", message: "iOS 过低" },
            { tag: "broken connection", state: "连接中断", control: null,
              projection: "画面超时", phase: "Failed", message: "画面超时" },
            { tag: "broken connection without projection status", state: "连接中断", control: null,
              projection: undefined, phase: "Failed", message: "" },
            { tag: "casting", state: "投屏准备中", control: null,
              projection: "正在启动投屏", phase: "Casting", message: "正在启动投屏" },
            { tag: "projection-only without control state", state: "仅投屏", control: null,
              projection: "", phase: "Controlling", message: "正在准备无线控制…" },
            { tag: "connecting phone", state: "连接中", control: null,
              projection: "", phase: undefined, message: undefined }
        ]
    }

    function test_wirelessWorkflow(data) {
        const id = "airplay-1"
        const states = {}
        if (data.control)
            states[id] = data.control
        usbControlBackend.fakeStates(states)
        const statuses = {}
        if (data.projection !== undefined)
            statuses[id] = data.projection
        usbProjectionBackend.fakeStatuses(statuses)
        const record = ui.wirelessWorkflowFor({ id: id, state: data.state, source: "AirPlay" })
        compare(record.phase, data.phase)
        compare(record.message, data.message)
        if (data.phase === undefined)
            compare(Object.keys(record).length, 0)
    }

    // A binding on the record follows the control controller's changes.
    Item {
        id: follower
        property var record: ui.wirelessWorkflowFor({ id: "airplay-2", state: "仅投屏" })
    }

    function test_wirelessWorkflowFollowsControl() {
        compare(follower.record.phase, "Controlling")
        compare(follower.record.message, "正在准备无线控制…")
        usbControlBackend.fakeStates({ "airplay-2": { ready: true } })
        compare(follower.record.phase, "Ready")
    }
}
