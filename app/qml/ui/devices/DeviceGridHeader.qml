import QtQuick
import Tavrin_iPhone

// The wall's header row: group and visible count at the left; the open-selected button, the
// synchronized-control summary and the list status flush right behind a spacer.
Item {
    id: header

    required property var ui
    property int visibleCount: 0

    readonly property var devices: ui.devices
    readonly property var sync: ui.synchronizedControl
    readonly property bool listEmpty: devices.devices.length === 0

    Row {
        id: row
        anchors.fill: parent
        spacing: 8

        Text {
            id: title
            objectName: "gridGroupTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: header.devices.groupFilter
            textFormat: Text.PlainText
            color: header.ui.ink
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Text {
            id: count
            objectName: "gridCount"
            anchors.verticalCenter: parent.verticalCenter
            text: "· " + header.visibleCount + " 台设备"
            textFormat: Text.PlainText
            color: header.ui.muted
            font.pixelSize: 11
        }
        Item {
            objectName: "gridHeaderSpacer"
            height: 1
            width: Math.max(0, row.width - title.width - count.width - openSelected.width
                               - (summary.visible ? summary.width : 0) - dot.width - status.width
                               - (summary.visible ? 6 : 5) * row.spacing)
        }
        UiButton {
            id: openSelected
            objectName: "openSelectedWindows"
            anchors.verticalCenter: parent.verticalCenter
            ui: header.ui
            label: "打开所选窗口"
            height: 28
            textSize: 11
            enabled: header.devices.selectedIds.length > 0
            opacity: enabled ? 1 : 0.45
            onTriggered: header.ui.windowManagement.openSelected()
        }
        Text {
            id: summary
            objectName: "groupControlSummary"
            anchors.verticalCenter: parent.verticalCenter
            visible: header.sync.enabled === true
            text: "群控已开启 · " + header.sync.readyCount + " 台"
            textFormat: Text.PlainText
            color: header.ui.blue
            font.pixelSize: 11

            MouseArea {
                id: summaryHover
                anchors.fill: parent
                hoverEnabled: true
            }
            PlainToolTip {
                objectName: "groupControlTip"
                visible: summaryHover.containsMouse
                delay: 350
                text: header.sync.status
            }
        }
        Rectangle {
            id: dot
            objectName: "gridListDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 4
            color: header.listEmpty ? header.ui.muted : "#36b57a"
        }
        Text {
            id: status
            objectName: "gridListStatus"
            anchors.verticalCenter: parent.verticalCenter
            text: header.listEmpty ? "未连接设备" : "设备列表"
            textFormat: Text.PlainText
            color: header.ui.muted
            font.pixelSize: 11
        }
    }
}
