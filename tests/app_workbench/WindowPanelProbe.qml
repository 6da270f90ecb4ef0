// What the window panel and the independent windows ask of windowManagementBackend, by name:
// live bindings to every property it reads, writes of the three options, the bulk actions, and
// one phone window that hands itself back the way the independent windows do.
import QtQml
import QtQuick
import QtQuick.Window

QtObject {
    id: probe

    readonly property var backend: windowManagementBackend
    readonly property int onlineCount: backend.onlineCount
    readonly property int windowCount: backend.windowCount
    readonly property string status: backend.status
    readonly property bool framelessPreview: backend.framelessPreview
    readonly property bool alwaysOnTop: backend.alwaysOnTop
    readonly property bool floatAboveWorkbench: backend.floatAboveWorkbench
    readonly property var openDeviceIds: backend.openDeviceIds
    readonly property bool previewOpen: backend.previewOpen
    readonly property string targetLabel: backend.targetLabel
    property int changes: 0
    property var phoneWindow: null

    property Connections watcher: Connections {
        target: windowManagementBackend
        function onChanged() { probe.changes += 1 }
    }

    property Component phoneWindowComponent: Component {
        Window {
            property string deviceId
            width: 276
            height: 570
            color: "#151b29"
            visible: true
            Component.onCompleted: windowManagementBackend.registerWindow(deviceId, this)
        }
    }

    property Window workbench: Window {
        width: 800
        height: 600
        Component.onCompleted: windowManagementBackend.setWorkbenchWindow(this)
    }

    function toggle(name) { backend[name] = !backend[name] }
    function openAll() { backend.openAll() }
    function closeAll() { backend.closeAll() }
    function rotateAll() { backend.rotateAll() }
    function tileAll() { backend.tileAll() }
    function raiseAll() { backend.raiseAll() }
    function openPhoneWindow(id) {
        backend.openWindow(id)
        phoneWindow = phoneWindowComponent.createObject(null, { deviceId: id })
        return phoneWindow !== null
    }
    function closeWindow(id) { backend.closeWindow(id) }
}
