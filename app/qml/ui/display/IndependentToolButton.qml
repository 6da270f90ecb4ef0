import QtQuick
import Tavrin_iPhone
import QtQuick.Controls.Basic
import "IndependentWindowRules.js" as Rules

// One cell of the rail: a 27-pixel button centred in the cell. A click always runs the tool, also
// an unavailable one, so that the window's toast names the reason.
Item {
    id: cell

    required property var ui
    required property var tool
    required property var window
    property bool landscape: false

    readonly property string reason: window.unavailable(tool.action)
    readonly property bool available: reason === ""
    readonly property bool groupSwitch: tool.action === "synchronizedControl"
    readonly property bool groupOn: window.groupControlOn
    readonly property string label: Rules.shownLabel(tool, { groupOn: window.groupControlOn, stopping: window.stopping, casting: window.casting })
    readonly property bool dark: ui && ui.darkMode
    readonly property string tipText: {
        if (!available)
            return label + "\n" + reason
        if (tool.action === "capture" && ui && ui.screenshot)
            return label + "\n保存到：" + ui.screenshot.directory
        return label
    }

    objectName: "independentTool_" + tool.action

    Rectangle {
        objectName: "independentToolDivider"
        visible: cell.tool.divider
        color: cell.dark ? "#516483" : "#d7e3f2"
        x: cell.landscape ? 0 : 5
        y: cell.landscape ? 5 : 0
        width: cell.landscape ? 1 : cell.width - 10
        height: cell.landscape ? cell.height - 10 : 1
    }

    Rectangle {
        id: button

        objectName: "independentToolButton"
        anchors.centerIn: parent
        width: 27
        height: 27
        radius: 8
        scale: pointer.pressed && cell.available ? 0.92 : 1
        color: cell.groupSwitch && cell.groupOn ? cell.ui.blue
             : pointer.containsMouse ? (cell.dark ? "#3a557a" : "#d7eaff")
             : (cell.dark ? "#304764" : "#edf5ff")
        border.width: 1
        border.color: cell.dark ? "#516e95" : (pointer.containsMouse ? "#7fb7f5" : "#b9d8ff")

        Behavior on color { ColorAnimation { duration: 130 } }
        Behavior on scale { NumberAnimation { duration: 100 } }

        Image {
            anchors.centerIn: parent
            visible: !cell.groupSwitch
            width: 14
            height: 14
            sourceSize.width: 14
            sourceSize.height: 14
            fillMode: Image.PreserveAspectFit
            opacity: cell.available ? 1 : 0.4
            source: cell.groupSwitch ? "" : "../../assets/icons/independent/" + (cell.dark ? "dark" : "light") + "/" + cell.tool.icon + ".svg"
        }

        Text {
            anchors.centerIn: parent
            visible: cell.groupSwitch
            text: "群控"
            font.pixelSize: 10
            opacity: cell.available ? 1 : 0.4
            color: cell.groupOn ? "white" : cell.ui.ink
        }

        Accessible.role: Accessible.Button
        Accessible.name: cell.label
        Accessible.description: cell.reason
        Accessible.checkable: cell.groupSwitch
        Accessible.checked: cell.groupSwitch && cell.groupOn
        Accessible.onPressAction: cell.window.runTool(cell.tool.action)

        MouseArea {
            id: pointer

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: cell.available ? Qt.PointingHandCursor : Qt.ForbiddenCursor
            onClicked: cell.window.runTool(cell.tool.action)
        }

        PlainToolTip {
            visible: pointer.containsMouse
            delay: 450
            text: cell.tipText
        }
    }
}
