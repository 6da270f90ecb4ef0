import QtQuick
import Tavrin_iPhone

// The workbench's side of the independent windows: one window per id of window management's open
// list, kept in a map by id so that opening or closing another phone leaves the others alone.
// The workbench window holds one of these and handles `wirelessSetupRequested`.
QtObject {
    id: host

    required property var ui
    required property var appWindow

    property var windows: ({})

    signal wirelessSetupRequested(string id)

    readonly property Component windowComponent: Component {
        IndependentPhoneWindow { }
    }

    function syncIndependentWindows() {
        const open = ui.windowManagement.openDeviceIds || []
        const next = {}
        for (const id in windows) {
            if (open.indexOf(id) >= 0) {
                next[id] = windows[id]
            } else {
                windows[id].visible = false
                windows[id].destroy()
            }
        }
        for (const id of open) {
            if (next[id] !== undefined)
                continue
            const window = windowComponent.createObject(null, { ui: ui, appWindow: appWindow, deviceId: String(id) })
            if (window === null)
                continue
            window.wirelessSetupRequested.connect(host.wirelessSetupRequested)
            next[id] = window
        }
        windows = next
    }

    readonly property Connections windowManagementChanges: Connections {
        target: host.ui ? host.ui.windowManagement : null
        function onChanged() { host.syncIndependentWindows() }
    }

    Component.onCompleted: syncIndependentWindows()
}
