import QtQuick
import Tavrin_iPhone

// What the workbench's panel host does for the four service dialogs, for the tests and the
// desktop host: one instance of each, centred, shown while the open panel key is its own, over a
// dimmed overlay that closes the panel on Esc or on a click outside the dialog.
Rectangle {
    id: host

    required property var ui
    readonly property string current: ui.panels.currentPanel

    z: 100
    visible: current !== ""
    color: "#720e1829"
    focus: visible
    Keys.onEscapePressed: ui.panels.close()

    MouseArea {
        objectName: "panelHostOverlay"
        anchors.fill: parent
        onClicked: host.ui.panels.close()
    }

    DriverManagementPanel {
        objectName: "driverPanel"
        ui: host.ui
        anchors.centerIn: parent
        visible: host.current === "driver"
    }
    ConnectionDiagnosticsDialog {
        objectName: "diagnosticsDialog"
        ui: host.ui
        anchors.centerIn: parent
        visible: host.current === "diag"
    }
    SettingsDialog {
        objectName: "settingsDialog"
        ui: host.ui
        anchors.centerIn: parent
        visible: host.current === "settings"
    }
    LogDialog {
        objectName: "logDialog"
        ui: host.ui
        anchors.centerIn: parent
        visible: host.current === "logs"
    }
}
