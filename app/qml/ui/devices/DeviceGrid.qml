import QtQuick
import QtQuick.Controls.Basic
import Tavrin_iPhone
import "DeviceWorkflowSteps.js" as WorkflowSteps
import "DeviceGridLayout.js" as GridLayout

// The device wall: a card per visible phone in a vertically scrolling grid, under a header with
// the group, the count, the open-selected button, the synchronized-control summary and the list
// status. It turns the back end's per-phone maps into each card's inputs, routes the cards'
// requests, and selects cards with a rubber band drawn on empty space.
Rectangle {
    id: grid

    required property var ui

    signal contextMenuRequested(string deviceId, var sourceItem, real x, real y)

    readonly property var devices: ui.devices
    readonly property var visibleDevices: devices ? devices.visibleDevices : []
    readonly property var orientations: {
        const rotations = previewRotations
        return GridLayout.orientationsOf(visibleDevices.map(record => rotations[record.id] || 0))
    }
    readonly property bool hasLandscapePreview: orientations.landscape
    readonly property bool hasPortraitPreview: orientations.portrait
    readonly property var layout: GridLayout.layoutFor(gridView.width, ui.settings.groupSize,
                                                       hasLandscapePreview, hasPortraitPreview)
    readonly property real maxCardWidth: layout.maxCardWidth
    readonly property real maxCardHeight: layout.maxCardHeight
    readonly property real previewScale: layout.scale

    // The back end's per-phone maps, each turned into a script object once per change and read
    // by every card from here: a card that read the back end's property itself would have the
    // whole map, for every phone, converted again for each card the wall brings into view.
    readonly property var workflowStatuses: ui.workflow.statuses
    readonly property var controlStates: ui.control.states
    readonly property var preflightResults: ui.usbPreflight.results
    readonly property var projectionStatuses: ui.projection.statuses
    readonly property var previewRotations: devices ? devices.previewRotations : ({})
    readonly property var selectedIds: devices ? devices.selectedIds : []

    function workflowStepsFor(device, flow, control, preflight) {
        return WorkflowSteps.stepsFor(device, flow, control, preflight)
    }

    function entryOf(map, id) {
        const value = map ? map[id] : undefined
        return value === undefined || value === null ? ({}) : value
    }

    // The cells that exist now, in the grid's order (removed cells may linger until deleted).
    function cells() {
        const found = []
        for (let i = 0; i < gridView.count; ++i) {
            const cell = gridView.itemAtIndex(i)
            if (cell !== null)
                found.push(cell)
        }
        return found
    }

    // The backdrop's gradient; the cards paint it around their corners too.
    readonly property var backdropStops: ui.darkMode
        ? [{ position: 0, color: "#1a2a42" }, { position: 0.55, color: "#20223c" }, { position: 1, color: "#182334" }]
        : [{ position: 0, color: "#e8f1ff" }, { position: 0.55, color: "#f0edf9" }, { position: 1, color: "#f3f7fb" }]

    gradient: Gradient {
        GradientStop { position: grid.backdropStops[0].position; color: grid.backdropStops[0].color }
        GradientStop { position: grid.backdropStops[1].position; color: grid.backdropStops[1].color }
        GradientStop { position: grid.backdropStops[2].position; color: grid.backdropStops[2].color }
    }

    DeviceGridHeader {
        id: header
        objectName: "deviceGridHeader"
        ui: grid.ui
        x: 20
        width: Math.max(0, grid.width - 40)
        height: 43
        visibleCount: grid.visibleDevices.length
    }

    GridView {
        id: gridView
        objectName: "deviceGridView"
        y: header.height
        width: grid.width
        height: Math.max(0, grid.height - header.height)
        clip: true
        leftMargin: 17
        rightMargin: 14
        bottomMargin: 18
        topMargin: 0
        // Mouse drags never scroll the wall (they draw the rubber band); the wheel does, below.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        cellWidth: grid.layout.cellWidth
        cellHeight: grid.layout.cellHeight
        model: grid.devices ? grid.devices.visibleModel : null
        ScrollBar.vertical: scrollBar

        delegate: Item {
            id: cell

            required property var entry
            // Null until the card is made.
            readonly property var selectionCard: cardLoader.item
            readonly property var record: entry || ({})
            readonly property string deviceId: record.id !== undefined ? String(record.id) : ""
            readonly property var flowState: record.source === "AirPlay" ? grid.ui.wirelessWorkflowFor(record)
                                                                         : grid.entryOf(grid.workflowStatuses, deviceId)
            readonly property var controlState: grid.entryOf(grid.controlStates, deviceId)
            readonly property var preflightState: grid.entryOf(grid.preflightResults, deviceId)

            width: gridView.cellWidth
            height: gridView.cellHeight

            FrameVersionFeed {
                id: feed
                source: grid.ui.projection
                deviceId: cell.deviceId
                window: cell.Window.window
            }

            // The card is made in the frames' spare time: a search that brings 60 cards back, or a
            // wheel turn that brings a row, no longer holds the wall still while they are all made
            // at once. The cell is there at once; its card follows a frame or a few later.
            Loader {
                id: cardLoader
                anchors.centerIn: parent
                asynchronous: true
                sourceComponent: Component {
                    DeviceCard {
                        id: card
                        scale: grid.previewScale
                        deviceId: cell.deviceId
                        deviceName: cell.record.name !== undefined ? String(cell.record.name) : ""
                        source: cell.record.source !== undefined ? String(cell.record.source) : ""
                        deviceState: {
                            const state = cell.record.state !== undefined ? String(cell.record.state) : ""
                            return state === "仅投屏" && WorkflowSteps.isSet(cell.controlState.ready) ? "可控制" : state
                        }
                        frameSource: feed.version !== 0 ? "image://usbframe/" + cell.deviceId + "?v=" + feed.version : ""
                        errorDetail: {
                            if (String(cell.flowState.phase) === "Failed")
                                return WorkflowSteps.textOf(cell.flowState.message)
                            return WorkflowSteps.textOf(grid.projectionStatuses ? grid.projectionStatuses[cell.deviceId] : undefined)
                        }
                        workflowStatus: cell.flowState
                        workflowSteps: grid.workflowStepsFor(cell.record, cell.flowState, cell.controlState, cell.preflightState)
                        touchEnabled: cell.controlState.ready === true
                        screenRotation: {
                            const rotations = grid.previewRotations
                            const value = rotations ? Number(rotations[cell.deviceId]) : 0
                            return isFinite(value) ? value : 0
                        }
                        selected: grid.selectedIds ? grid.selectedIds.indexOf(cell.deviceId) >= 0 : false
                        darkMode: grid.ui.darkMode
                        backdrop: grid
                        backdropStops: grid.backdropStops

                        onActivated: additive => grid.devices.toggleSelection(cell.deviceId, additive)
                        onOpenWindow: {
                            grid.devices.activeId = cell.deviceId
                            grid.ui.windowManagement.openWindow(cell.deviceId)
                        }
                        onContextRequested: (x, y) => {
                            grid.devices.activeId = cell.deviceId
                            grid.contextMenuRequested(cell.deviceId, card, x, y)
                        }
                        onRetryCastingRequested: {
                            grid.devices.activeId = cell.deviceId
                            grid.devices.retryCasting(cell.deviceId)
                        }
                        onTouchInput: (action, x, y) => grid.ui.synchronizedControl.touch(cell.deviceId, action, x, y)
                    }
                }
            }
        }
    }

    DeviceMarqueeSelection {
        id: marquee
        objectName: "deviceMarqueeSelection"
        x: gridView.x
        y: gridView.y
        width: Math.max(0, gridView.width - (scrollBar.visible ? scrollBar.width : 0))
        height: gridView.height
        ui: grid.ui
        view: gridView
        owner: grid
    }

    ScrollBar {
        id: scrollBar
        objectName: "deviceGridScrollBar"
        x: gridView.x + gridView.width - width
        y: gridView.y
        height: gridView.height
        z: 2
        visible: gridView.contentHeight + gridView.bottomMargin > gridView.height
        minimumSize: 0.08
        policy: ScrollBar.AlwaysOn
    }

    Text {
        objectName: "deviceGridEmpty"
        visible: grid.visibleDevices.length === 0
        anchors.centerIn: gridView
        horizontalAlignment: Text.AlignHCenter
        lineHeight: 1.6
        textFormat: Text.PlainText
        color: grid.ui.muted
        font.pixelSize: 14
        text: grid.devices && grid.devices.devices.length === 0 ? "暂无已连接设备\n请用数据线连接 iPhone 并信任此电脑"
                                                               : "没有符合条件的设备\n请调整搜索词或筛选条件"
    }
}
