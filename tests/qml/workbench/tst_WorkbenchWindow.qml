import QtQuick
import QtTest
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

TestCase {
    id: testCase
    name: "WorkbenchWindow"
    when: windowShown

    property var app: null
    property var setup: null

    function initTestCase() {
        const component = Qt.createComponent("qrc:/qt/qml/Tavrin_iPhone/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app !== null, "the workbench window is created")
        setup = Probes.named(testCase, app.contentItem.parent, "wirelessSetup")
    }
    function cleanupTestCase() {
        app.destroy()
    }

    function init() {
        settingsBackend.sidebarVisible = true
        settingsBackend.darkMode = false
        windowManagementBackend.floatAboveWorkbench = true
        usbControlBackend.fakeStates({})
        usbControlBackend.fakeReset()
        testBed.setDevices([])
        panelsBackend.close()
        setup.close()
        tryCompare(setup, "visible", false, 2000, "the pairing dialog is closed")
    }

    function item(name) { return Probes.named(testCase, app.contentItem, name) }

    // The icon start-up gives the window is part of the module.
    function test_windowIconIsInTheModule() {
        const icon = Qt.createQmlObject('import QtQuick; Image { source: "qrc:/qt/qml/Tavrin_iPhone/assets/app/Tavrin.png" }',
                                        testCase)
        tryCompare(icon, "status", Image.Ready, 2000, "the window icon loads")
        compare(icon.sourceSize, Qt.size(256, 256))
        icon.destroy()
    }

    function test_window() {
        compare(app.title, "塔文苹果投屏")
        compare(app.width, 1440)
        compare(app.height, 900)
        compare(app.minimumWidth, 1024)
        compare(app.minimumHeight, 640)
        verify(app.visible)
        verify((app.flags & Qt.FramelessWindowHint) !== 0, "no native frame")
        verify((app.flags & Qt.WindowCloseButtonHint) !== 0 && (app.flags & Qt.WindowMinMaxButtonsHint) !== 0,
               "the window manager keeps minimise, maximise and close")
        compare(windowManagementBackend.fakeWorkbenchWindowSets(), 1)
        compare(windowManagementBackend.fakeWorkbenchWindow(), app)
        // The device wall covers the content; the window's own colour is the theme's background.
        compare(String(app.color), "#eef2f8")
    }

    function test_closeEndsTheProgram() {
        const before = appShutdownBackend.fakeForceQuits()
        app.close()
        compare(appShutdownBackend.fakeForceQuits(), before + 1)
        verify(app.visible, "the close itself is refused")
    }

    function test_layout_data() {
        return [
            { tag: "with sidebar", sidebar: true, x: 264 },
            { tag: "without sidebar", sidebar: false, x: 0 }
        ]
    }
    function test_layout(data) {
        settingsBackend.sidebarVisible = data.sidebar
        const column = item("rightColumn")
        tryCompare(column, "x", data.x, 2000, "the right column moves with the sidebar")
        compare(column.width, app.width - data.x)
        compare(item("mainToolbar").height, 54)
        compare(item("statusBar").height, 40)
        compare(item("statusBar").width, app.width - data.x)
        compare(app.header.height, 44)
        compare(app.contentItem.height, app.height - 44)
    }

    // The panel host covers the content under the title bar, and the toolbar's buttons open their
    // panels in it.
    function test_panelHost_data() {
        return [
            { tag: "driver", button: "tool_driver", key: "driver", panel: "driverPanel" },
            { tag: "logs", button: "tool_logs", key: "logs", panel: "logDialog" },
            { tag: "window", button: "tool_window", key: "window", panel: "windowManagementPanel" }
        ]
    }
    function test_panelHost(data) {
        const host = item("panelHost")
        verify(!host.visible)
        compare(host.z, 100)
        mouseClick(item(data.button))
        compare(panelsBackend.currentPanel, data.key)
        verify(host.visible)
        compare(host.mapToItem(app.contentItem, 0, 0), Qt.point(0, 0))
        compare(host.width, app.contentItem.width)
        compare(host.height, app.contentItem.height)
        verify(item(data.panel).visible, data.panel + " shows")
        keyClick(Qt.Key_Escape)
        compare(panelsBackend.currentPanel, "")
    }

    // "手动配对" of the control panel opens the pairing dialog for that phone above the panel.
    function test_wirelessSetupFromThePanel() {
        testBed.setDevices([Phones.airPlayPhone("A01", "客厅 iPhone")])
        panelsBackend.open("connect")
        item("usbControlPanel").wirelessSetupRequested("A01")
        tryCompare(setup, "visible", true, 2000, "the pairing dialog opens")
        compare(setup.targetId, "A01")
        compare(panelsBackend.currentPanel, "connect", "the panel stays under the dialog")
    }

    function test_activationRaises_data() {
        return [
            { tag: "floating", float: true, raises: true },
            { tag: "not floating", float: false, raises: false }
        ]
    }
    function test_activationRaises(data) {
        windowManagementBackend.floatAboveWorkbench = data.float
        const other = Qt.createQmlObject("import QtQuick; Window { width: 50; height: 50; visible: true }", testCase)
        other.requestActivate()
        tryVerify(function() { return !app.active }, 2000, "another window took the activation")
        const before = windowManagementBackend.fakeRaises()
        app.requestActivate()
        tryVerify(function() { return app.active }, 2000, "the workbench is active")
        // The window system may hand the activation over more than once; each one raises.
        compare(windowManagementBackend.fakeRaises() > before, data.raises)
        other.destroy()
    }
}
