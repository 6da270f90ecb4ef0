import QtQuick

// The theme context every component of the workbench receives as `ui`: the back ends under short
// names, the dark-mode flag with the seven colours of the current theme, and the workflow record
// of wireless phones. The aliases are bound once to the names start-up publishes.
QtObject {
    id: context

    readonly property var settings: settingsBackend
    readonly property var devices: devicesBackend
    readonly property var profiles: deviceProfilesBackend
    readonly property var groups: deviceGroupsBackend
    readonly property var panels: panelsBackend
    readonly property var windowManagement: windowManagementBackend
    readonly property var deviceActions: deviceActionsBackend
    readonly property var keyMappings: keyMappingsBackend
    readonly property var mediaOutput: mediaOutputBackend
    readonly property var audioSettings: audioSettingsBackend
    readonly property var localApi: localApiBackend
    readonly property var usbDiscovery: usbDiscoveryBackend
    readonly property var usbDrivers: usbDriversBackend
    readonly property var usbDriverInventory: usbDriverInventoryBackend
    readonly property var usbPreflight: usbPreflightBackend
    readonly property var control: usbControlBackend
    readonly property var synchronizedControl: synchronizedControlBackend
    readonly property var projection: usbProjectionBackend
    readonly property var workflow: usbWorkflowBackend
    readonly property var screenshot: screenshotBackend
    readonly property var logs: logsBackend

    // A first start has no stored choice and shows the light theme.
    readonly property bool darkMode: settings ? settings.darkMode === true : false

    readonly property color bg: darkMode ? "#151b29" : "#eef2f8"
    readonly property color surface: darkMode ? "#222a3a" : "#ffffff"
    readonly property color surface2: darkMode ? "#1d2533" : "#f7f9fc"
    readonly property color ink: darkMode ? "#f3f6fb" : "#202b3c"
    readonly property color muted: darkMode ? "#a1adbf" : "#687789"
    readonly property color line: darkMode ? "#354052" : "#dce3ee"
    readonly property color blue: darkMode ? "#0a84ff" : "#0071e3"

    // An AirPlay phone has no coordinator flow; its record is derived here from the control state
    // and the projection status, in the same shape and phase words as a USB phone's, so that the
    // device wall shows both alike. Reading both maps here makes a binding follow either.
    function wirelessWorkflowFor(device) {
        const id = device && device.id !== undefined ? String(device.id) : ""
        const state = device && device.state !== undefined ? String(device.state) : ""
        const states = control ? control.states : undefined
        const controlState = states && states[id] ? states[id] : ({})
        const statuses = projection ? projection.statuses : undefined
        const projectionStatus = statuses && statuses[id] !== undefined ? String(statuses[id]) : ""
        const controlStatus = controlState.status !== undefined ? String(controlState.status) : ""
        if (controlState.ready === true && state === "仅投屏")
            return { phase: "Ready" }
        if (controlState.busy === true)
            return { phase: "Controlling", message: controlStatus }
        if (state === "仅投屏" && controlStatus !== "")
            return { phase: "ProjectionOnly", message: controlStatus }
        if (state === "连接中断")
            return { phase: "Failed", message: projectionStatus }
        if (state === "投屏准备中")
            return { phase: "Casting", message: projectionStatus }
        if (state === "仅投屏")
            return { phase: "Controlling", message: "正在准备无线控制…" }
        return {}
    }
}
