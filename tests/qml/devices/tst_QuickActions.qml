import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Phones.js" as Phones
import "../support/Probes.js" as Probes
import "WallReset.js" as Wall

// The nine tiles: what each click opens or turns, the highlight, the layout and both themes.
Item {
    id: root
    width: 300
    height: 400

    DeviceWallUi { id: wallUi }
    QuickActions { id: actions; ui: wallUi; width: 232 }

    TestCase {
        name: "QuickActions"
        when: windowShown

        function tile(key) { return Probes.named(this, actions, "quickAction_" + key) }

        function init() {
            Wall.reset(testBed, devicesBackend, settingsBackend, wallUi,
                       [Phones.usbPhone("001", "仅投屏"), Phones.usbPhone("002", "仅投屏"), Phones.usbPhone("003", "待投屏")])
            actions.activeKey = ""
        }

        function test_layout() {
            const grid = Probes.named(this, actions, "quickActionGrid")
            compare([tile("capture").width, tile("capture").height], [72, 75])
            compare([grid.width, grid.height], [232, 241])
            compare(tile("settings").radius, 11)
            const labels = ["截图保存", "设备档案", "文本输入", "连接设备", "设备分组", "连接诊断", "旋转预览", "旋转独立", "设置"]
            compare(actions.tiles.map(t => t.label), labels)
            // Three to a row, row by row.
            compare(tile("connect").y, tile("capture").y + 83)
            compare(tile("text").x, tile("capture").x + 160)
        }

        function test_panelTiles_data() {
            return ["capture", "profiles", "text", "connect", "group", "diag", "settings"].map(key => ({ tag: key, key: key }))
        }
        function test_panelTiles(data) {
            mouseClick(tile(data.key))
            compare(actions.activeKey, data.key)
            compare(wallUi.calls, ["open " + data.key])
            compare(tile(data.key).active, true)
        }

        function test_highlightStaysAfterThePanelCloses() {
            mouseClick(tile("settings"))
            const label = Probes.named(this, tile("settings"), "label")
            compare(label.font.weight, Font.DemiBold)
            compare(String(label.color), String(wallUi.ink))
            compare(String(tile("settings").color), "#e6f1ff")
            compare(String(tile("settings").border.color), "#9ac5ff")
            panelsBackend.close()
            compare(actions.activeKey, "settings")
            const other = Probes.named(this, tile("capture"), "label")
            compare(other.font.weight, 450)
            compare(String(other.color), String(wallUi.muted))
        }

        function test_rotationWithoutPhonesOpensConnect_data() {
            return [ { tag: "preview", key: "rotatePreview" }, { tag: "independent", key: "rotateIndependent" } ]
        }
        function test_rotationWithoutPhonesOpensConnect(data) {
            testBed.setDevices([])
            const preview = JSON.stringify(devicesBackend.previewRotations)
            const independent = JSON.stringify(devicesBackend.independentRotations)
            mouseClick(tile(data.key))
            compare(actions.activeKey, data.key)
            compare(wallUi.calls, ["open connect"])
            compare(JSON.stringify(devicesBackend.previewRotations), preview)
            compare(JSON.stringify(devicesBackend.independentRotations), independent)
        }

        function test_fourTurnsComeBackUpright() {
            devicesBackend.setSelection(["002", "003"])
            for (let turn = 1; turn <= 4; ++turn) {
                mouseClick(tile("rotatePreview"))
                compare(devicesBackend.previewRotations["002"] || 0, (turn * 90) % 360)
                compare(devicesBackend.previewRotations["003"] || 0, (turn * 90) % 360)
                compare(devicesBackend.previewRotations["001"] || 0, 0)
            }
            compare(wallUi.calls, [])
        }

        function test_rotateIndependentSelected() {
            devicesBackend.setSelection(["002", "003"])
            devicesBackend.activeId = "001"
            mouseClick(tile("rotateIndependent"))
            compare(devicesBackend.activeId, "002")
            compare(devicesBackend.independentRotations["002"], 90)
            compare(devicesBackend.independentRotations["003"], 90)
            compare(devicesBackend.independentRotations["001"] || 0, 0)
            compare(wallUi.calls, ["openWindow 002", "openWindow 003"])
        }

        function test_rotateIndependentActiveOnly() {
            devicesBackend.activeId = "003"
            mouseClick(tile("rotateIndependent"))
            compare(devicesBackend.independentRotations["003"], 90)
            compare(devicesBackend.independentRotations["001"] || 0, 0)
            compare(wallUi.calls, ["openWindow 003"])
        }

        function test_rotateIndependentActiveAmongSelected() {
            devicesBackend.setSelection(["002", "003"])
            devicesBackend.activeId = "003"
            mouseClick(tile("rotateIndependent"))
            compare(devicesBackend.activeId, "003")
            compare(wallUi.calls, ["openWindow 002", "openWindow 003"])
        }

        function test_themes_data() {
            return [
                { tag: "light", dark: false, folder: "light/", top: "#dbeefd", plain: "#fafbfd", hover: "#e3f0ff", border: "#c7e0f9", active: "#e6f1ff" },
                { tag: "dark", dark: true, folder: "dark/", top: "#0071e3", plain: "#242936", hover: "#2d3d56", border: "#4b7be3", active: "#254774" }
            ]
        }
        function test_themes(data) {
            wallUi.darkMode = data.dark
            for (const t of actions.tiles) {
                const icon = Probes.named(this, tile(t.key), "icon")
                compare(String(icon.source), "qrc:/qt/qml/Tavrin_iPhone/assets/icons/" + data.folder + t.key + ".svg")
                tryCompare(icon, "status", Image.Ready, 3000)
                compare([icon.width, icon.height], [15, 15])
            }
            const badge = Probes.named(this, tile("diag"), "badge")
            compare(String(badge.gradient.stops[0].color), data.top)
            compare(String(badge.border.color), data.border)
            // The test files share one window, so earlier clicks may leave tiles hovered.
            for (const t of actions.tiles)
                compare(String(tile(t.key).color), tile(t.key).hovered ? data.hover : data.plain)
            actions.activeKey = "diag"
            compare(String(tile("diag").color), data.active)
        }

        function test_hover() {
            mouseMove(tile("group"), 10, 10)
            tryCompare(tile("group"), "hovered", true, 3000)
            compare(String(tile("group").color), "#e3f0ff")
            compare(String(tile("group").border.color), "#9cc9fa")
            // Active wins over hovering.
            mouseClick(tile("group"))
            compare(String(tile("group").color), "#e6f1ff")
            mouseMove(root, 290, 390)
        }
    }
}
