import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The workbench: the one window the operator works in. Its own header is the title bar; under it
// the device sidebar and the column of toolbar, device wall and status bar; over that content the
// panel host and the device context menu; above everything the Wi-Fi control pairing dialog.
ApplicationWindow {
    id: app

    title: "塔文苹果投屏"
    width: 1440
    height: 900
    minimumWidth: 1024
    minimumHeight: 640
    visible: true
    // No native frame, but the window manager keeps its minimise, maximise and close functions
    // (and the system menu), so a taskbar or a key binding can still act on the window.
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowSystemMenuHint | Qt.WindowMinMaxButtonsHint
           | Qt.WindowCloseButtonHint
    color: appContext.bg

    UiContext { id: appContext }

    header: AppHeader {
        ui: appContext
        appWindow: app
    }

    RowLayout {
        objectName: "contentRow"
        anchors.fill: parent
        spacing: 0

        DeviceSidebar {
            id: sidebarPlace
            objectName: "sidebarPlace"
            ui: appContext
            visible: appContext.settings.sidebarVisible
            Layout.preferredWidth: 264
            Layout.fillHeight: true
        }

        ColumnLayout {
            objectName: "rightColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            MainToolbar {
                objectName: "mainToolbar"
                ui: appContext
                Layout.fillWidth: true
                Layout.preferredHeight: 54
            }
            DeviceGrid {
                id: deviceWall
                objectName: "deviceWallPlace"
                ui: appContext
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            StatusBar {
                objectName: "statusBar"
                ui: appContext
                Layout.fillWidth: true
                Layout.preferredHeight: 40
            }
        }
    }

    // The tool panels and service dialogs, over the content area (the title bar stays usable).
    PanelDialog {
        objectName: "panelHost"
        ui: appContext
        anchors.fill: parent
        z: 100
        onWirelessSetupRequested: id => wirelessSetup.showFor(id)
    }
    // A card's right click: the wall has made the phone active; the point is mapped from the card
    // (turned and scaled as it is drawn) into the menu, which covers the content area.
    DeviceContextMenu {
        id: deviceMenu
        objectName: "deviceMenu"
        ui: appContext
        anchors.fill: parent
        onWirelessSetupRequested: id => wirelessSetup.showFor(id)
    }
    Connections {
        target: deviceWall
        function onContextMenuRequested(deviceId, sourceItem, x, y) {
            const point = sourceItem.mapToItem(deviceMenu, x, y)
            deviceMenu.openAt(deviceId, point.x, point.y)
        }
    }

    WirelessSetupDialog {
        id: wirelessSetup
        objectName: "wirelessSetup"
        ui: appContext
    }

    // One independent window per phone of window management's open list.
    IndependentWindowHost {
        ui: appContext
        appWindow: app
        onWirelessSetupRequested: id => {
            app.raise()
            app.requestActivate()
            wirelessSetup.showFor(id)
        }
    }

    // Every close (title bar, key binding, system menu, taskbar) ends the whole program at once.
    onClosing: function(close) {
        close.accepted = false
        appShutdownBackend.forceQuit()
    }
    onActiveChanged: {
        if (active && appContext.windowManagement.floatAboveWorkbench)
            appContext.windowManagement.raiseAll()
    }
    Component.onCompleted: appContext.windowManagement.setWorkbenchWindow(app)
}
