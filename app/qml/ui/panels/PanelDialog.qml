import QtQuick
import Tavrin_iPhone

// The one place the workbench shows its tool panels and service dialogs: a veil over the main
// window's content with at most one panel on it, chosen by the panel registry's open key. The
// host keeps no state of its own; it follows `currentPanel` and changes it only through `close`.
//
// A panel joins the host as one PanelSlot below, with the key it answers to; a key that no slot
// claims shows the generic placeholder. Every slot and its panel are created here once and live
// for the whole run, so what a panel holds survives while it is hidden.
Item {
    id: host

    required property var ui
    readonly property string currentKey: ui.panels ? ui.panels.currentPanel : ""
    // The keys the slots answer to, read from the slots themselves.
    readonly property var hostedKeys: {
        const keys = []
        for (let i = 0; i < slots.children.length; ++i) {
            const key = slots.children[i].key
            if (key !== undefined && key !== "")
                keys.push(key)
        }
        return keys
    }

    signal wirelessSetupRequested(string deviceId)

    visible: currentKey !== ""
    z: 100

    // The USB control panel scans for itself each time it shows; a fresh scan from the host too
    // only when the veil itself appears for "connect", not on a switch while it stays up.
    onVisibleChanged: {
        if (visible && currentKey === "connect" && ui.usbDiscovery)
            ui.usbDiscovery.refresh()
    }

    Rectangle {
        objectName: "panelVeil"
        anchors.fill: parent
        color: "#720e1829"

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: host.ui.panels.close()
            // The wheel does not scroll the workbench behind the veil.
            onWheel: wheel => wheel.accepted = true
        }
    }

    // Esc belongs to the window, not to the panel: it closes whatever is open without the focus
    // being inside the panel.
    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        enabled: host.visible
        onActivated: host.ui.panels.close()
    }

    Item {
        id: slots
        objectName: "panelSlots"
        anchors.fill: parent

        PanelSlot {
            key: "connect"
            currentKey: host.currentKey

            UsbControlPanel {
                objectName: "usbControlPanel"
                ui: host.ui
                anchors.centerIn: parent
                onWirelessSetupRequested: deviceId => host.wirelessSetupRequested(deviceId)
            }
        }
        PanelSlot {
            key: "text"
            currentKey: host.currentKey

            TextInputDialog {
                objectName: "textInputDialog"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "driver"
            currentKey: host.currentKey

            DriverManagementPanel {
                objectName: "driverPanel"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "diag"
            currentKey: host.currentKey

            ConnectionDiagnosticsDialog {
                objectName: "diagnosticsDialog"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "settings"
            currentKey: host.currentKey

            SettingsDialog {
                objectName: "settingsDialog"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "logs"
            currentKey: host.currentKey

            LogDialog {
                objectName: "logDialog"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "group"
            currentKey: host.currentKey

            DeviceGroupDialog {
                objectName: "deviceGroupDialog"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "profiles"
            currentKey: host.currentKey

            DeviceProfileDialog {
                objectName: "deviceProfileDialog"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "audio"
            currentKey: host.currentKey

            AudioSettingsPanel {
                objectName: "audioSettingsPanel"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "capture"
            currentKey: host.currentKey

            ScreenshotDialog {
                objectName: "screenshotDialog"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "window"
            currentKey: host.currentKey

            WindowManagementPanel {
                objectName: "windowManagementPanel"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
        PanelSlot {
            key: "actions"
            currentKey: host.currentKey

            DeviceActionsPanel {
                objectName: "deviceActionsPanel"
                ui: host.ui
                anchors.centerIn: parent
            }
        }
    }

    PanelPlaceholder {
        objectName: "panelPlaceholder"
        ui: host.ui
        panelKey: host.currentKey
        anchors.centerIn: parent
        visible: host.currentKey !== "" && host.hostedKeys.indexOf(host.currentKey) < 0
    }
}
