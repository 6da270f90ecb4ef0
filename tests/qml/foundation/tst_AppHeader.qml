import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

Item {
    id: root
    width: 1440
    height: 240

    UiContext { id: ui }

    // The window the header drives, reduced to what the header calls.
    QtObject {
        id: fakeWindow
        property int visibility: Window.Windowed
        property int moves: 0
        property int closes: 0
        function startSystemMove() { ++moves; return true }
        function showMaximized() { visibility = Window.Maximized }
        function showNormal() { visibility = Window.Windowed }
        function showMinimized() { visibility = Window.Minimized }
        function close() { ++closes }
    }

    AppHeader {
        id: header
        ui: ui
        appWindow: fakeWindow
        width: 1440
    }

    TestCase {
        id: testCase
        name: "AppHeader"
        when: windowShown

        function init() {
            settingsBackend.darkMode = false
            fakeWindow.visibility = Window.Windowed
            fakeWindow.moves = 0
            mouseMove(root, 700, 200)
        }

        function button(name) { return Probes.named(testCase, header, name) }
        function iconOf(name) { return Probes.fileOf(Probes.named(testCase, button(name), "buttonIcon").source) }

        function test_geometry() {
            compare(header.height, 44)
            const controls = button("titlebarControls")
            compare(controls.width, 214)
            tryVerify(function() { return controls.mapToItem(header, controls.width, 0).x === 1440 - 8 }, 2000,
                      "the controls at the right end")
            compare(button("appMark").mapToItem(header, 0, 0).x, 18)
            compare(button("closeButton").width, 38)
            compare(button("themeButton").width, 34)
        }

        function test_themeButton() {
            compare(iconOf("themeButton"), "sun.svg")
            mouseClick(button("themeButton"))
            compare(settingsBackend.darkMode, true)
            compare(iconOf("themeButton"), "moon.svg")
            verify(String(button("themeButton").children[0].source).indexOf("/header/dark/") > 0)
            testBed.saveConfig()
            compare(JSON.parse(testBed.readConfigFile()).appearance.darkMode, true)
            mouseClick(button("themeButton"))
            compare(settingsBackend.darkMode, false)
            compare(iconOf("themeButton"), "sun.svg")
        }

        function test_maximizeFollowsWindowState() {
            compare(iconOf("maximizeButton"), "maximize.svg")
            mouseClick(button("maximizeButton"))
            compare(fakeWindow.visibility, Window.Maximized)
            compare(iconOf("maximizeButton"), "restore.svg")
            mouseClick(button("maximizeButton"))
            compare(fakeWindow.visibility, Window.Windowed)
            // Maximised from outside (the window manager): the icon follows.
            fakeWindow.visibility = Window.Maximized
            compare(iconOf("maximizeButton"), "restore.svg")
        }

        function test_minimizeAndClose() {
            mouseClick(button("minimizeButton"))
            compare(fakeWindow.visibility, Window.Minimized)
            const closes = fakeWindow.closes
            mouseClick(button("closeButton"))
            compare(fakeWindow.closes, closes + 1)
        }

        function test_doubleClickOnTheNameMaximizesAndRestores() {
            const name = button("appName")
            mouseDoubleClickSequence(name, 10, 10)
            compare(fakeWindow.visibility, Window.Maximized)
            mouseDoubleClickSequence(name, 10, 10)
            compare(fakeWindow.visibility, Window.Windowed)
            compare(fakeWindow.moves, 0)
        }

        function test_dragMovesButAPressOnAButtonDoesNot() {
            const name = button("appName")
            mousePress(name, 10, 10)
            mouseMove(name, 30, 12)
            mouseRelease(name, 30, 12)
            compare(fakeWindow.moves, 1)
            for (const control of ["themeButton", "minimizeButton", "accountButton"]) {
                const item = button(control)
                mousePress(item, 5, 5)
                mouseMove(item, 25, 8)
                mouseRelease(item, 25, 8)
            }
            compare(fakeWindow.moves, 1)
            Probes.named(testCase, header, "accountPopup").close()
            settingsBackend.darkMode = false
        }

        function test_closeHover() {
            const close = button("closeButton")
            mouseMove(close, 19, 16)
            tryVerify(function() { return close.hovered }, 2000, "the pointer over the close button")
            compare(iconOf("closeButton"), "close-white.svg")
            compare(Probes.colorAt(testCase, close, 3, 16), "#e6534c")
            const minimize = button("minimizeButton")
            mouseMove(minimize, 3, 16)
            tryVerify(function() { return minimize.hovered }, 2000, "the pointer over the minimise button")
            compare(Probes.colorAt(testCase, minimize, 3, 16), "#e9edf3")
            settingsBackend.darkMode = true
            compare(Probes.colorAt(testCase, minimize, 3, 16), "#334156")
        }

        function test_accountPopup() {
            const popup = Probes.named(testCase, header, "accountPopup")
            const account = button("accountButton")
            mouseClick(account)
            tryVerify(function() { return popup.opened }, 2000, "the account pop-up open")
            const controls = button("titlebarControls")
            compare(popup.x, -202)
            compare(popup.y, 42)
            compare(popup.width, 236)
            compare(popup.height, 106)
            // Its right edge lines up with the account button's.
            compare(controls.mapToItem(root, popup.x + popup.width, 0).x,
                    account.mapToItem(root, account.width, 0).x)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !popup.visible }, 2000, "the pop-up closed by Escape")
            mouseClick(account)
            tryVerify(function() { return popup.opened }, 2000, "the account pop-up open again")
            mouseClick(root, 100, 200)
            tryVerify(function() { return !popup.visible }, 2000, "the pop-up closed by a press outside")
            mouseClick(account)
            tryVerify(function() { return popup.opened }, 2000, "the account pop-up open a third time")
            mouseClick(account)
            tryVerify(function() { return !popup.visible }, 2000, "the pop-up closed by the account button")
        }
    }
}
