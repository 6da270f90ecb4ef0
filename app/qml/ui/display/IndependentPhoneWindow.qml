import QtQuick
import Tavrin_iPhone
import QtQuick.Window
import "IndependentWindowRules.js" as Rules

// One phone in a top-level window of its own, beside the workbench: the live screen with a title
// strip above, an address line below and the tool rail at its side. The workbench creates one per
// id of window management's open list; every close request goes back to window management.
Window {
    id: phoneWindow

    required property var ui
    required property string deviceId
    required property var appWindow

    signal wirelessSetupRequested(string id)

    readonly property var devicesBackend: ui ? ui.devices : null
    readonly property var currentDevice: {
        const list = devicesBackend ? devicesBackend.devices : []
        for (let i = 0; list && i < list.length; ++i) {
            if (String(list[i].id) === deviceId)
                return list[i]
        }
        return ({})
    }
    readonly property bool hasDevice: currentDevice.id !== undefined
    readonly property string deviceStateWord: hasDevice && currentDevice.state !== undefined ? String(currentDevice.state) : ""
    readonly property var connectionWorkflow: {
        if (!hasDevice)
            return ({})
        if (String(currentDevice.source) === "AirPlay")
            return ui.wirelessWorkflowFor(currentDevice)
        const statuses = ui.workflow ? ui.workflow.statuses : undefined
        return statuses && statuses[deviceId] ? statuses[deviceId] : ({})
    }
    readonly property real windowScale: Rules.windowScale(ui && ui.settings ? ui.settings.independentSize : 640)
    readonly property int screenRotation: {
        const rotations = devicesBackend ? devicesBackend.independentRotations : undefined
        return rotations && rotations[deviceId] !== undefined ? Number(rotations[deviceId]) : 0
    }
    readonly property bool landscape: screenRotation % 180 !== 0
    readonly property bool controlReady: {
        const states = ui && ui.control ? ui.control.states : undefined
        return states && states[deviceId] ? states[deviceId].ready === true : false
    }
    readonly property string projectionStatus: {
        const statuses = ui && ui.projection ? ui.projection.statuses : undefined
        return statuses && statuses[deviceId] !== undefined ? String(statuses[deviceId]) : ""
    }
    // `active` notifies nothing itself: reading the status map re-runs the query on its changes.
    readonly property bool casting: {
        const statuses = ui && ui.projection ? ui.projection.statuses : undefined
        return statuses !== undefined && ui.projection.active(deviceId) === true
    }
    readonly property bool stopping: projectionStatus.startsWith("正在停止投屏")
    readonly property bool groupControlOn: ui && ui.synchronizedControl ? ui.synchronizedControl.enabled === true : false
    readonly property bool actionsBusy: ui && ui.deviceActions ? ui.deviceActions.busy === true : false
    readonly property bool canEnableGroup: ui && ui.synchronizedControl ? ui.synchronizedControl.canEnable === true : false
    readonly property bool maximisedOrFull: visibility === Window.Maximized || visibility === Window.FullScreen
    readonly property bool menuOpen: contextMenu.visible

    readonly property int frameMargin: Rules.frameMargin
    property bool frameless: false
    property var frameGeometry: ({})
    property string feedback: ""
    property bool awaitingAction: false
    property bool screenshotSaved: false
    property bool completed: false
    // The test bed sets shorter timers; the window's own are 4500 ms and 50 ms.
    property int feedbackInterval: 4500
    property int frameSettleInterval: 50

    readonly property var content: Rules.layout(width - (frameless ? 2 * frameMargin : 0),
                                                height - (frameless ? 2 * frameMargin : 0),
                                                frameless, landscape)

    title: hasDevice ? String(currentDevice.name) + " · 独立窗口" : "独立窗口"
    minimumWidth: 120
    minimumHeight: 120
    visible: completed && hasDevice && ui.windowManagement.openDeviceIds.indexOf(deviceId) >= 0
    transientParent: null
    color: frameless ? "#080d17" : (ui && ui.darkMode ? "#161f2e" : "#eaf2fd")
    flags: Qt.Window | Qt.WindowSystemMenuHint | Qt.WindowMinMaxButtonsHint | Qt.WindowCloseButtonHint
           | (frameless ? Qt.FramelessWindowHint : 0)
           | (ui && ui.windowManagement && ui.windowManagement.alwaysOnTop === true ? Qt.WindowStaysOnTopHint : 0)

    onClosing: close => {
        close.accepted = false
        ui.windowManagement.closeWindow(deviceId)
    }

    function toolState() {
        return {
            hasDevice: hasDevice,
            deviceState: deviceStateWord,
            controlReady: controlReady,
            busy: actionsBusy,
            casting: casting,
            stopping: stopping,
            groupOn: groupControlOn,
            canEnable: canEnableGroup
        }
    }

    function unavailable(action) {
        return Rules.unavailable(Rules.toolFor(action), toolState())
    }

    function notify(message) {
        feedback = String(message)
        feedbackTimer.restart()
    }

    function runTool(action) {
        const reason = unavailable(action)
        if (reason !== "") {
            notify(reason)
            return
        }
        screenshotSaved = false
        const tool = Rules.toolFor(action)
        if (action === "synchronizedControl") {
            ui.synchronizedControl.enabled = !groupControlOn
        } else if (tool.control) {
            awaitingAction = true
            ui.deviceActions.executeFor(deviceId, action)
            notify(ui.deviceActions.status)
        } else if (action === "rotate") {
            devicesBackend.rotateIndependentFor(deviceId)
        } else if (action === "capture") {
            ui.screenshot.captureFor(deviceId)
            const results = ui.screenshot.results
            const record = results && results.length > 0 ? results[0] : null
            screenshotSaved = record !== null && record.success === true
            notify(Rules.captureMessage(record))
        } else if (action === "output") {
            devicesBackend.activeId = deviceId
            ui.panels.open("output")
            if (appWindow) {
                appWindow.showNormal()
                appWindow.raise()
                appWindow.requestActivate()
            }
        } else if (action === "cast") {
            if (casting)
                ui.workflow.stop(deviceId)
            else
                devicesBackend.startCasting(deviceId)
        }
    }

    function takeActionResult() {
        if (!awaitingAction || actionsBusy)
            return
        const results = ui.deviceActions.results || []
        for (let i = 0; i < results.length; ++i) {
            if (String(results[i].id) === deviceId) {
                awaitingAction = false
                notify(results[i].success === true ? "操作已发送" : String(results[i].message))
                return
            }
        }
    }

    function switchDevice(direction) {
        const target = Rules.switchTarget(devicesBackend ? devicesBackend.devices : [], deviceId, direction)
        if (target !== "")
            ui.windowManagement.openWindow(target)
    }

    function resizeForOrientation() {
        if (maximisedOrFull)
            return
        const size = Rules.windowSize(windowScale, frameless, landscape)
        width = size.width
        height = size.height
    }

    function applyFrameMode() {
        const origin = viewport.mapToGlobal(0, 0)
        frameGeometry = { width: viewport.width, height: viewport.height, x: origin.x, y: origin.y }
        frameless = ui.settings.framelessPreview === true
        frameGeometryTimer.restart()
    }

    onLandscapeChanged: resizeRequest.restart()
    onWindowScaleChanged: resizeRequest.restart()

    Component.onCompleted: {
        frameless = ui.settings.framelessPreview === true
        resizeForOrientation()
        completed = true
        ui.windowManagement.registerWindow(deviceId, phoneWindow)
    }

    Connections {
        target: phoneWindow.ui ? phoneWindow.ui.settings : null
        function onFramelessPreviewChanged() { phoneWindow.applyFrameMode() }
    }

    Connections {
        target: phoneWindow.ui ? phoneWindow.ui.deviceActions : null
        ignoreUnknownSignals: true
        function onChanged() { phoneWindow.takeActionResult() }
    }

    // Orientation and scale changes arrive in batches; one run after the batch sizes the window.
    Timer {
        id: resizeRequest
        interval: 0
        onTriggered: phoneWindow.resizeForOrientation()
    }

    // Changing the native flags can change the client geometry; it settles before the picture's
    // recorded place is given back.
    Timer {
        id: frameGeometryTimer
        objectName: "frameGeometryTimer"
        interval: phoneWindow.frameSettleInterval
        onTriggered: {
            if (phoneWindow.maximisedOrFull || phoneWindow.frameGeometry.width === undefined)
                return
            const g = Rules.geometryAfterFrameChange(phoneWindow.frameGeometry, phoneWindow.frameless, phoneWindow.landscape)
            phoneWindow.x = g.x
            phoneWindow.y = g.y
            phoneWindow.width = g.width
            phoneWindow.height = g.height
        }
    }

    Timer {
        id: feedbackTimer
        objectName: "feedbackTimer"
        interval: phoneWindow.feedbackInterval
        onTriggered: phoneWindow.feedback = ""
    }

    Item {
        id: contentArea

        anchors.fill: parent
        anchors.margins: phoneWindow.frameless ? phoneWindow.frameMargin : 0

        IndependentWindowChrome {
            window: phoneWindow
            ui: phoneWindow.ui
            anchors.fill: parent
            visible: !phoneWindow.frameless
        }

        Item {
            id: viewport

            objectName: "independentScreenViewport"
            x: phoneWindow.content.screen.x
            y: phoneWindow.content.screen.y
            width: phoneWindow.content.screen.width
            height: phoneWindow.content.screen.height
            clip: true

            Rectangle {
                anchors.fill: parent
                color: "#080d17"
                visible: phoneWindow.frameless
            }

            PhoneScreen {
                id: screen

                objectName: "independentPhoneScreen"
                anchors.centerIn: parent
                width: phoneWindow.landscape ? viewport.height : viewport.width
                height: phoneWindow.landscape ? viewport.width : viewport.height
                rotation: phoneWindow.screenRotation
                deviceState: {
                    if (!phoneWindow.hasDevice)
                        return ""
                    if (phoneWindow.controlReady && phoneWindow.deviceStateWord === "仅投屏")
                        return "可控制"
                    return phoneWindow.deviceStateWord
                }
                frameSource: {
                    const versions = phoneWindow.ui && phoneWindow.ui.projection ? phoneWindow.ui.projection.frameVersions : undefined
                    const version = versions ? versions[phoneWindow.deviceId] : undefined
                    return phoneWindow.hasDevice && version !== undefined && Number(version) !== 0
                        ? "image://usbframe/" + phoneWindow.deviceId + "?v=" + version : ""
                }
                errorDetail: phoneWindow.connectionWorkflow.phase === "Failed"
                    ? String(phoneWindow.connectionWorkflow.message || "") : phoneWindow.projectionStatus
                workflowStatus: phoneWindow.connectionWorkflow
                touchEnabled: phoneWindow.controlReady
                keyboardDeviceId: phoneWindow.deviceId
                selected: phoneWindow.devicesBackend ? phoneWindow.devicesBackend.selectedIds.indexOf(phoneWindow.deviceId) >= 0 : false

                onActivated: additive => phoneWindow.devicesBackend.toggleSelection(phoneWindow.deviceId, additive)
                onRetryRequested: phoneWindow.devicesBackend.retryCasting(phoneWindow.deviceId)
                onTouchInput: (action, x, y) => phoneWindow.ui.synchronizedControl.touch(phoneWindow.deviceId, action, x, y)
                // The point comes in the turned screen's coordinates; the menu takes its own.
                onContextRequested: (x, y) => {
                    const point = screen.mapToItem(contextMenu, x, y)
                    contextMenu.openAt(phoneWindow.deviceId, point.x, point.y)
                }
            }
        }

        IndependentToolRail {
            ui: phoneWindow.ui
            window: phoneWindow
            landscape: phoneWindow.landscape
            visible: !phoneWindow.frameless
            x: phoneWindow.content.rail ? phoneWindow.content.rail.x : 0
            y: phoneWindow.content.rail ? phoneWindow.content.rail.y : 0
            width: phoneWindow.content.rail ? phoneWindow.content.rail.width : 0
            height: phoneWindow.content.rail ? phoneWindow.content.rail.height : 0
        }
    }

    // Above the content; the edge zones and the drag strip above it.
    IndependentFeedbackToast {
        z: 2
        window: phoneWindow
        ui: phoneWindow.ui
    }

    IndependentResizeZones {
        z: 3
        window: phoneWindow
        anchors.fill: parent
    }

    // The phone's menu over the whole window; the zones and the drag strip are off while it shows.
    // Its panels open in the workbench window, and the Wi-Fi control set-up is the workbench's.
    DeviceContextMenu {
        id: contextMenu
        objectName: "independentContextMenu"
        ui: phoneWindow.ui
        anchors.fill: parent
        onWirelessSetupRequested: id => phoneWindow.wirelessSetupRequested(id)
    }
}
