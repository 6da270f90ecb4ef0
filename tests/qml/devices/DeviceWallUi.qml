import QtQuick

// A `ui` for the wall's tests: the real device model and settings of the test bed, recording
// stand-ins for the objects the wall calls, and maps a test writes directly.
QtObject {
    id: context

    property var calls: []
    function record(text) { calls = calls.concat([text]) }

    readonly property var settings: settingsBackend
    readonly property var devices: devicesBackend
    property bool darkMode: false
    readonly property color surface: darkMode ? "#222a3a" : "#ffffff"
    readonly property color surface2: darkMode ? "#1d2533" : "#f7f9fc"
    readonly property color ink: darkMode ? "#f3f6fb" : "#202b3c"
    readonly property color muted: darkMode ? "#a1adbf" : "#687789"
    readonly property color line: darkMode ? "#354052" : "#dce3ee"
    readonly property color blue: darkMode ? "#0a84ff" : "#0071e3"

    property QtObject workflow: QtObject { property var statuses: ({}) }
    property QtObject control: QtObject { property var states: ({}) }
    property QtObject usbPreflight: QtObject { property var results: ({}) }
    property QtObject projection: QtObject {
        property var statuses: ({})
        property var frameVersions: ({})
        function active(id) { return false }
    }
    property QtObject panels: QtObject {
        function open(key) { context.record("open " + key) }
    }
    property QtObject windowManagement: QtObject {
        function openWindow(id) { context.record("openWindow " + id) }
        function openSelected() { context.record("openSelected") }
    }
    property QtObject synchronizedControl: QtObject {
        property bool enabled: false
        property int readyCount: 0
        property string status: ""
        function touch(id, action, x, y) {
            context.record("touch " + id + " " + action + " " + x.toFixed(3) + " " + y.toFixed(3))
        }
    }
    // Wireless phones: the record the test put here for the id, else none.
    property var wirelessFlows: ({})
    function wirelessWorkflowFor(device) {
        return wirelessFlows[device.id] || ({})
    }

    function reset() {
        calls = []
        darkMode = false
        workflow.statuses = {}
        control.states = {}
        usbPreflight.results = {}
        projection.statuses = {}
        projection.frameVersions = {}
        synchronizedControl.enabled = false
        synchronizedControl.readyCount = 0
        synchronizedControl.status = ""
        wirelessFlows = {}
    }
}
