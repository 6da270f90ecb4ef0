import QtQuick
import Tavrin_iPhone
import "ContextMenuRules.js" as Rules

// One phone's right-click menu, drawn inside its host window over the host's content: a main
// panel of rows and at most one sub-menu beside it. Every click within the menu's area that is
// not on an enabled row closes it and goes no further; the wheel passes to what lies beneath.
// The menu shows no results: each action reports through its own back end.
Item {
    id: menu

    required property var ui

    property string deviceId: ""
    property string subKey: ""
    property string hoverKey: ""
    property real subX: 0
    property real subY: 0

    readonly property var device: {
        void (ui.devices ? ui.devices.devices : null)
        const record = deviceId !== "" && ui.devices ? ui.devices.deviceById(deviceId) : undefined
        return record ? record : ({})
    }
    readonly property string projectionStatus: {
        const statuses = ui.projection ? ui.projection.statuses : undefined
        return statuses && statuses[deviceId] !== undefined ? String(statuses[deviceId]) : ""
    }
    // `active` has no signal of its own: it is asked again whenever the phone's status text
    // changes, which the projection sets at each start, stop request and end.
    readonly property bool projectionActive: {
        void projectionStatus
        return deviceId !== "" && ui.projection ? ui.projection.active(deviceId) === true : false
    }
    readonly property bool projectionStopping: projectionStatus.startsWith("正在停止投屏")
    readonly property var rows: Rules.mainRows({
        deviceId: deviceId,
        projectionStopping: projectionStopping,
        projectionActive: projectionActive,
        communicationReady: device.communicationReady
    })
    readonly property var subInputs: {
        const states = ui.control ? ui.control.states : undefined
        const state = states && states[deviceId] ? states[deviceId] : ({})
        return {
            source: String(device.source || ""),
            state: String(device.state || ""),
            iosUnsupported: state.iosUnsupported === true,
            groupNames: ui.groups ? ui.groups.names : [],
            syncEnabled: ui.synchronizedControl ? ui.synchronizedControl.enabled === true : false,
            selectedCount: ui.devices && ui.devices.selectedIds ? ui.devices.selectedIds.length : 0
        }
    }
    readonly property var shownSubRows: subRows(subKey)

    signal wirelessSetupRequested(string id)

    visible: false
    z: 1000

    function subRows(key) {
        return Rules.subRows(key, subInputs)
    }

    function openAt(id, x, y) {
        deviceId = String(id)
        subKey = ""
        hoverKey = "cast"
        visible = true
        const place = Rules.placeMain(x, y, width, height)
        shell.x = place.x
        shell.y = place.y
        forceActiveFocus()
    }

    function close() {
        visible = false
        subKey = ""
    }

    function showSub(key, row) {
        subKey = key
        hoverKey = key
        const top = row.mapToItem(menu, 0, 0).y
        const place = Rules.placeSub(shell.x, top, subRows(key).length, width, height)
        subX = place.x
        subY = place.y
    }

    function dispatch(key) {
        close()
        const panel = Rules.panelFor(key)
        if (panel !== "") {
            if (key === "captureSave" && ui.devices.selectedIds.length === 0)
                ui.devices.activeId = deviceId
            ui.panels.open(panel)
            return
        }
        switch (key) {
        case "cast":
            if (projectionStopping)
                return
            if (projectionActive)
                ui.workflow.stop(deviceId)
            else
                ui.devices.startCasting(deviceId)
            return
        case "window": ui.windowManagement.openWindow(deviceId); return
        case "wirelessSetup": wirelessSetupRequested(deviceId); return
        case "syncToggle": ui.synchronizedControl.enabled = !(ui.synchronizedControl.enabled === true); return
        case "selectedWindows": ui.windowManagement.openSelected(); return
        case "rotate": ui.devices.rotatePreviewFor(deviceId); return
        case "groupNone": ui.devices.setGroupForDevice(deviceId, "未分组"); return
        case "groupNew": ui.panels.open("group"); return
        }
        if (key.startsWith("group:"))
            ui.devices.setGroupForDevice(deviceId, key.substring(6))
    }

    Keys.onEscapePressed: close()

    // Every click the rows do not take closes the menu and reaches nothing beneath it.
    MouseArea {
        objectName: "menuClickCatcher"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: menu.close()
        onWheel: wheel => wheel.accepted = false
    }

    Rectangle {
        id: shellShadow
        x: shell.x
        y: shell.y + 9
        width: shell.width
        height: shell.height
        radius: 13
        color: "#340b1628"
        opacity: 0.36
    }

    Rectangle {
        id: shell
        objectName: "menuShell"
        width: Rules.mainWidth
        height: mainColumn.height + 8
        radius: 12
        color: menu.ui.darkMode ? "#f8f9fc" : "#fcfcfd"
        border.width: 1
        border.color: "#d8dce5"

        Column {
            id: mainColumn
            x: 4
            y: 4
            width: parent.width - 8

            Item {
                width: parent.width
                height: 28
                Row {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text { text: "设备"; color: "#858c99"; font.pixelSize: 11; font.weight: Font.DemiBold }
                    Text {
                        objectName: "menuDeviceId"
                        text: menu.deviceId
                        textFormat: Text.PlainText
                        color: "#0071e3"
                        font.pixelSize: 11
                        font.bold: true
                    }
                    Text {
                        objectName: "menuDeviceState"
                        text: String(menu.device.state || "")
                        textFormat: Text.PlainText
                        color: "#9299a5"
                        font.pixelSize: 11
                    }
                }
            }
            Item {
                width: parent.width
                height: 6
                Rectangle { x: 8; width: parent.width - 16; height: 1; anchors.verticalCenter: parent.verticalCenter; color: "#e0e4eb" }
            }

            Repeater {
                model: menu.rows
                delegate: Item {
                    id: mainRow

                    required property var modelData
                    readonly property bool enabledRow: !modelData.separator && Rules.isEnabled(modelData)
                    readonly property bool highlighted: enabledRow && menu.hoverKey === modelData.key

                    objectName: modelData.separator ? "menuSeparator" : "menuRow_" + modelData.key
                    width: mainColumn.width
                    height: modelData.separator ? 9 : 26

                    Rectangle {
                        visible: mainRow.modelData.separator === true
                        x: 8
                        width: parent.width - 16
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: "#e0e4eb"
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: mainRow.highlighted
                        radius: 8
                        color: "#0071e3"
                    }
                    Text {
                        objectName: "menuRowLabel"
                        visible: !mainRow.modelData.separator
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(mainRow.modelData.label || "")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: !mainRow.enabledRow ? "#b9bec8" : mainRow.highlighted ? "white" : "#626b7a"
                    }
                    Text {
                        visible: mainRow.modelData.submenu === true
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u203a"
                        font.pixelSize: 14
                        color: mainRow.highlighted ? "white" : "#a5acb7"
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: mainRow.enabledRow
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        cursorShape: Qt.PointingHandCursor
                        onEntered: {
                            if (mainRow.modelData.submenu) {
                                menu.showSub(mainRow.modelData.key, mainRow)
                            } else {
                                menu.subKey = ""
                                menu.hoverKey = mainRow.modelData.key
                            }
                        }
                        onClicked: mouse => {
                            if (mouse.button !== Qt.LeftButton)
                                menu.close()
                            else if (mainRow.modelData.submenu)
                                menu.showSub(mainRow.modelData.key, mainRow)
                            else
                                menu.dispatch(mainRow.modelData.key)
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: submenu
        objectName: "menuSubmenu"
        visible: menu.subKey !== ""
        x: menu.subX
        y: menu.subY
        width: Rules.subWidth
        height: subColumn.height + 10
        radius: 12
        color: "#fcfcfd"
        border.width: 1
        border.color: "#d8dce5"

        Column {
            id: subColumn
            x: 5
            y: 5
            width: parent.width - 10

            Repeater {
                model: menu.shownSubRows
                delegate: Rectangle {
                    id: subRow

                    required property var modelData
                    readonly property bool enabledRow: Rules.isEnabled(modelData)
                    readonly property bool highlighted: enabledRow && subPointer.containsMouse

                    objectName: "menuSubRow_" + modelData.key
                    width: subColumn.width
                    height: 27
                    radius: 8
                    color: highlighted ? "#0071e3" : "transparent"

                    Text {
                        objectName: "menuRowLabel"
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(subRow.modelData.label || "")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: !subRow.enabledRow ? "#b9bec8" : subRow.highlighted ? "white" : "#626b7a"
                    }
                    MouseArea {
                        id: subPointer
                        anchors.fill: parent
                        enabled: subRow.enabledRow
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        cursorShape: Qt.PointingHandCursor
                        onClicked: mouse => {
                            if (mouse.button === Qt.LeftButton)
                                menu.dispatch(subRow.modelData.key)
                            else
                                menu.close()
                        }
                    }
                }
            }
        }
    }
}
