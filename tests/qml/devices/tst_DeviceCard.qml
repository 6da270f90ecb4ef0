import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

// The card alone: tile and screen geometry at each rotation, context points carried through the
// rotation into card coordinates, the footer and its icons, and the colours.
Item {
    id: root
    width: 700
    height: 700

    DeviceCard {
        id: card
        x: 20
        y: 20
        deviceId: "001"
        deviceName: "Phone A"
        source: "USB"
        deviceState: "待投屏"
    }

    SignalSpy { id: contextSpy; target: card; signalName: "contextRequested" }
    SignalSpy { id: openSpy; target: card; signalName: "openWindow" }

    TestCase {
        name: "DeviceCard"
        when: windowShown

        function init() {
            // A picture whose size is bound to what it reports must not re-read it while resized.
            failOnWarning(/Binding loop/)
            card.screenRotation = 0
            card.selected = false
            card.darkMode = false
            card.source = "USB"
            card.deviceName = "Phone A"
            contextSpy.clear()
            openSpy.clear()
        }

        function screenArea() {
            const s = card.phoneScreen
            return s.mapToItem(card, 0, 0, s.width, s.height)
        }

        function test_geometry_data() {
            return [
                { tag: "0", rotation: 0, size: [220, 478], area: [9, 9, 202, 434], footer: [9, 448, 203, 25], corner: [9, 9] },
                { tag: "90", rotation: 90, size: [478, 260], area: [9, 11.5, 460, 216], footer: [9, 230, 461, 25], corner: [469, 11.5] },
                { tag: "180", rotation: 180, size: [220, 478], area: [9, 9, 202, 434], footer: [9, 448, 203, 25], corner: [211, 443] },
                { tag: "270", rotation: 270, size: [478, 260], area: [9, 11.5, 460, 216], footer: [9, 230, 461, 25], corner: [9, 227.5] },
                { tag: "-90", rotation: -90, size: [478, 260], area: [9, 11.5, 460, 216], footer: [9, 230, 461, 25], corner: [9, 227.5] },
                { tag: "450", rotation: 450, size: [478, 260], area: [9, 11.5, 460, 216], footer: [9, 230, 461, 25], corner: [469, 11.5] },
                { tag: "360", rotation: 360, size: [220, 478], area: [9, 9, 202, 434], footer: [9, 448, 203, 25], corner: [9, 9] }
            ]
        }
        function test_geometry(data) {
            card.screenRotation = data.rotation
            compare(card.landscapePreview, data.size[0] === 478)
            compare([card.width, card.height], data.size)
            // The screen keeps the upright shape.
            compare([card.phoneScreen.width, card.phoneScreen.height], card.landscapePreview ? [216, 460] : [202, 434])
            const area = screenArea()
            fuzzyCompare(area.x, data.area[0], 1e-6)
            fuzzyCompare(area.y, data.area[1], 1e-6)
            fuzzyCompare(area.width, data.area[2], 1e-6)
            fuzzyCompare(area.height, data.area[3], 1e-6)
            const footer = Probes.named(this, card, "cardFooter")
            compare([footer.x, footer.y, footer.width, footer.height], data.footer)
            // A right click at the screen's own top-left corner.
            card.phoneScreen.contextRequested(0, 0)
            compare(contextSpy.count, 1)
            fuzzyCompare(contextSpy.signalArguments[0][0], data.corner[0], 1e-6)
            fuzzyCompare(contextSpy.signalArguments[0][1], data.corner[1], 1e-6)
        }

        function test_rightClickOnTheScreen() {
            card.screenRotation = 90
            mouseClick(card.phoneScreen, 0, 0, Qt.RightButton)
            compare(contextSpy.count, 1)
            // One pixel in from the corner, turned: near (469, 11.5).
            verify(Math.abs(contextSpy.signalArguments[0][0] - 469) <= 1)
            verify(Math.abs(contextSpy.signalArguments[0][1] - 11.5) <= 1)
        }

        function test_footerStrip_data() {
            return [ { tag: "portrait", rotation: 0, point: [10, 465] }, { tag: "landscape", rotation: 90, point: [10, 247] } ]
        }
        function test_footerStrip(data) {
            card.screenRotation = data.rotation
            mouseClick(card, 10, card.height - 25 + 12, Qt.RightButton)
            compare(contextSpy.count, 1)
            compare([contextSpy.signalArguments[0][0], contextSpy.signalArguments[0][1]], data.point)
            // Left presses pass through the strip to the pop-out button.
            mouseClick(Probes.named(this, card, "cardPopOut"))
            compare(openSpy.count, 1)
            compare(contextSpy.count, 1)
        }

        // The footer's number is drawn where the footer lies, whichever way the card turned last:
        // its dark ink shows against the tile in the footer's first 20 px.
        function test_footerDrawnAtEachTurn_data() {
            return [
                { tag: "portrait", turns: [0] },
                { tag: "landscape", turns: [90] },
                { tag: "landscape after portrait", turns: [0, 90] },
                { tag: "portrait after landscape", turns: [90, 0] },
                { tag: "turned over", turns: [90, 270] }
            ]
        }
        function test_footerDrawnAtEachTurn(data) {
            for (const turn of data.turns) {
                card.screenRotation = turn
                waitForRendering(card)
            }
            const footer = Probes.named(this, card, "cardFooter")
            const image = grabImage(card)
            let ink = 0
            for (let y = footer.y; y < footer.y + footer.height; ++y) {
                for (let x = footer.x; x < footer.x + 20; ++x) {
                    const pixel = image.pixel(x, y)
                    if (pixel.r + pixel.g + pixel.b < 1.2)
                        ++ink
                }
            }
            verify(ink > 10, "the footer's number shows no ink: " + ink + " dark pixels")
        }

        // A live screen without a picture yet is dark all over its footprint on the card, up to
        // its edges, whichever way it is turned; the tile shows just outside.
        function test_liveScreenIsDark_data() {
            return [ { tag: "portrait", rotation: 0 }, { tag: "landscape", rotation: 90 } ]
        }
        function test_liveScreenIsDark(data) {
            card.screenRotation = data.rotation
            card.deviceState = "仅投屏"
            try {
                const area = screenArea()
                const middle = area.y + area.height / 2
                compare(Probes.colorAt(this, card, area.x + area.width / 2, middle), "#080d17")
                compare(Probes.colorAt(this, card, area.x + 1, middle), "#080d17")
                compare(Probes.colorAt(this, card, area.x + area.width - 1, middle), "#080d17")
                compare(Probes.colorAt(this, card, area.x - 2, middle), "#dceaff")
                compare(Probes.colorAt(this, card, area.x + area.width + 2, middle), "#dceaff")
            } finally {
                card.deviceState = "待投屏"
            }
        }

        function test_marginDoesNothing() {
            mouseClick(card, 4, 100, Qt.RightButton)
            compare(contextSpy.count, 0)
        }

        function test_connectionIcon_data() {
            return [
                { tag: "USB", source: "USB", icon: "usb.svg" },
                { tag: "AirPlay", source: "AirPlay", icon: "wifi.svg" },
                { tag: "lower case", source: "usb", icon: "wifi.svg" },
                { tag: "empty", source: "", icon: "wifi.svg" }
            ]
        }
        function test_connectionIcon(data) {
            card.source = data.source
            const footer = Probes.named(this, card, "cardFooterPicture")
            compare(footer.icons.length, 3)
            verify(String(footer.icons[1]).endsWith("assets/icons/card/" + data.icon), String(footer.icons[1]))
            verify(footer.iconsReady, "an icon could not be read: " + footer.icons)
        }

        function test_names() {
            card.deviceName = ""
            const footer = Probes.named(this, card, "cardFooterPicture")
            compare(footer.shownName, "· ")
            verify(!footer.nameTruncated)
            card.deviceName = "一个非常非常非常非常非常非常长的设备名称 with a long tail"
            verify(footer.nameTruncated)
            verify(footer.shownName.startsWith("· 一个"), footer.shownName)
            verify(footer.shownName.endsWith("…"), footer.shownName)
            compare(footer.number, card.deviceId)
            // The pop-out button covers the last icon's square at the right edge.
            const pop = Probes.named(this, card, "cardPopOut")
            compare([pop.x + pop.width, pop.width, pop.height], [footer.width - footer.leftInset, 18, 18])
        }

        function test_colours_data() {
            return [
                { tag: "light", dark: false, selected: false, fill: "#dceaff", border: "#b9d5ee", width: 1 },
                { tag: "light selected", dark: false, selected: true, fill: "#dce9ff", border: "#a6a8fa", width: 2 },
                { tag: "dark", dark: true, selected: false, fill: "#242936", border: "#3b4353", width: 1 },
                { tag: "dark selected", dark: true, selected: true, fill: "#223957", border: "#a6a8fa", width: 2 }
            ]
        }
        function test_colours(data) {
            card.darkMode = data.dark
            card.selected = data.selected
            compare(String(card.color), data.fill)
            compare(String(card.border.color), data.border)
            compare(card.border.width, data.width)
            compare(card.radius, 13)
        }
    }
}
