import QtQuick
import QtQuick.Layouts
import Tavrin_iPhone
import "../devices/DeviceWorkflowSteps.js" as WorkflowSteps

// The strip under the device wall: five device counters and one status line. The status line
// repeats texts of the core, the phones and group control, so it is plain text, tooltip included.
Rectangle {
    id: bar

    required property var ui
    readonly property var devices: ui.devices
    readonly property var sync: ui.synchronizedControl
    readonly property bool syncEnabled: sync ? sync.enabled === true : false
    // Phones shown as "可控制": a record never stores that word, the views derive it from a
    // "仅投屏" record whose phone control is ready, so the count is derived the same way.
    readonly property int controllableCount: {
        const records = devices ? devices.devices : []
        const states = ui.control ? ui.control.states : undefined
        let count = devices ? devices.readyCount : 0
        for (let i = 0; i < records.length; ++i) {
            const control = states ? states[records[i].id] : undefined
            if (records[i].state === "仅投屏" && control && WorkflowSteps.isSet(control.ready))
                ++count
        }
        return count
    }
    readonly property string statusLine: {
        if (syncEnabled)
            return sync.lastMessage !== "" ? sync.lastMessage : sync.status
        const activeId = devices ? devices.activeId : ""
        const statuses = ui.projection ? ui.projection.statuses : undefined
        const projectionStatus = statuses && activeId !== "" && statuses[activeId] !== undefined
                                 ? String(statuses[activeId]) : ""
        if (projectionStatus !== "")
            return projectionStatus
        return ui.usbDiscovery && ui.usbDiscovery.status !== undefined ? String(ui.usbDiscovery.status) : ""
    }

    implicitHeight: 40
    color: ui.surface
    border.width: 1
    border.color: ui.line

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 17
        anchors.rightMargin: 18
        spacing: 14

        Text {
            objectName: "totalCounter"
            text: "设备总数  " + (bar.devices ? bar.devices.devices.length : 0)
            color: bar.ui.muted
            font.pixelSize: 11
        }
        Text {
            objectName: "connectedCounter"
            readonly property int count: bar.devices ? bar.devices.connectedCount : 0
            text: "●  已连接  " + count
            color: count > 0 ? "#2aa86d" : bar.ui.muted
            font.pixelSize: 11
        }
        Text {
            objectName: "castingCounter"
            text: "▣  已投屏  " + (bar.devices ? bar.devices.castingCount : 0)
            color: bar.ui.muted
            font.pixelSize: 11
        }
        Text {
            objectName: "readyCounter"
            text: "⌁  可控制  " + bar.controllableCount
            color: bar.ui.muted
            font.pixelSize: 11
        }
        Text {
            objectName: "selectedCounter"
            text: "已选中  " + (bar.devices ? bar.devices.selectedIds.length : 0)
            color: bar.ui.blue
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }

        Item { Layout.fillWidth: true }

        Text {
            id: statusText
            objectName: "statusLine"
            Layout.maximumWidth: 310
            text: bar.statusLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: bar.syncEnabled ? bar.ui.blue : bar.ui.muted
            font.pixelSize: 11

            HoverHandler { id: statusHover }

            PlainToolTip {
                objectName: "statusLineTip"
                visible: statusHover.hovered && statusText.text !== ""
                delay: 0
                text: statusText.text
            }
        }
    }
}
