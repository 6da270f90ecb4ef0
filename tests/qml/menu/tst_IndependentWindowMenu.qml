import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Phones.js" as Phones

// The independent window's own menu: a right click on its screen opens it for the window's phone
// at the mapped point, without changing the active phone; the edge zones are off while it shows,
// and the Wi-Fi set-up request is passed on as the window's.
Item {
    id: root

    UiContext { id: ui }
    Window { id: workbench }

    property var window: null
    property var asked: []

    Component {
        id: windowComponent
        IndependentPhoneWindow { }
    }

    TestCase {
        name: "IndependentWindowMenu"
        when: windowShown

        function initTestCase() {
            testBed.setDevices([Phones.usbPhone("001", "仅投屏"), Phones.airPlaySender("002", "仅投屏", "客厅")])
            devicesBackend.activeId = "001"
            root.window = windowComponent.createObject(null, { ui: ui, appWindow: workbench, deviceId: "002" })
            root.window.wirelessSetupRequested.connect(id => root.asked = root.asked.concat([id]))
            root.window.show()
            tryVerify(function() { return root.window.active || root.window.visible }, 5000, "the window shows")
        }
        function cleanupTestCase() { root.window.destroy() }

        function test_rightClickOpensTheWindowsMenu() {
            const screen = findChild(root.window.contentItem, "independentPhoneScreen")
            const menu = findChild(root.window.contentItem, "independentContextMenu")
            const edge = findChild(root.window.contentItem, "independentResize_right")
            verify(screen !== null && menu !== null)
            verify(!root.window.menuOpen)
            verify(edge.enabled)
            screen.contextRequested(20, 30)
            verify(menu.visible)
            verify(root.window.menuOpen)
            compare(menu.deviceId, "002")
            const expected = screen.mapToItem(menu, 20, 30)
            const shell = findChild(menu, "menuShell")
            compare(shell.x, Math.max(4, Math.min(expected.x, menu.width - 216 - 4)))
            compare(devicesBackend.activeId, "001", "the active phone stays")
            verify(!edge.enabled, "the edge zones are off while the menu shows")
            menu.dispatch("wirelessSetup")
            compare(root.asked, ["002"])
            verify(!root.window.menuOpen)
            verify(edge.enabled)
        }
    }
}
