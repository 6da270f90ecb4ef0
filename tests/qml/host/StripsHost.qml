import QtQuick
import Tavrin_iPhone

// The three strips as the workbench lays them out: the header across the top, the toolbar and
// the status bar in the column right of the 264-px side bar (left empty here).
Window {
    id: app
    title: "塔文苹果投屏"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: hostWidth
    height: 300
    minimumWidth: 1024
    visible: true
    color: appContext.bg

    UiContext { id: appContext }

    function report(line) {
        print(line)
    }

    AppHeader {
        id: header
        ui: appContext
        appWindow: app
        anchors.left: parent.left
        anchors.right: parent.right
    }

    Rectangle {
        id: sidebar
        visible: appContext.settings.sidebarVisible
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: visible ? 264 : 0
        color: appContext.surface
        border.width: 1
        border.color: appContext.line
    }

    MainToolbar {
        id: toolbar
        ui: appContext
        anchors.top: header.bottom
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: 54
    }

    StatusBar {
        ui: appContext
        anchors.bottom: parent.bottom
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: 40
    }

    // What the desktop test reads back, found once the strips exist.
    property var maximizeButton: null
    property var popup: null
    readonly property string maximizeIcon: maximizeButton ? maximizeButton.iconName : ""
    Component.onCompleted: {
        usbDiscoveryBackend.fakeStatus("已识别 " + devicesBackend.devices.length + " 台 USB 设备。")
        maximizeButton = findNamed(header, "maximizeButton")
        popup = findNamed(header, "accountPopup")
    }
    onMaximizeIconChanged: report("icon " + maximizeIcon)
    onVisibilityChanged: function(visibility) { report("visibility " + visibility) }
    Connections {
        target: app.popup
        function onVisibleChanged() { app.report("popup " + app.popup.visible) }
    }
    Connections {
        target: appContext.settings
        function onDarkModeChanged() { app.report("darkMode " + appContext.settings.darkMode) }
    }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.data || []
        for (let i = 0; i < children.length; ++i) {
            const found = findNamed(children[i], name)
            if (found)
                return found
        }
        return null
    }
}
