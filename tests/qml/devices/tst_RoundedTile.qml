import QtQuick
import QtTest
import Tavrin_iPhone

// The card's tile on the software renderer looks as a rounded Rectangle does on the same
// gradient: two backdrops side by side, a Rectangle on the left and the tile on the right at the
// same place, scale and colours, compared pixel by pixel. Scales and places that put edges on
// half pixels are where a tile painted its own way would show a seam.
Item {
    id: root
    width: 640
    height: 520

    readonly property var lightStops: [
        { position: 0, color: "#e8f1ff" }, { position: 0.55, color: "#f0edf9" }, { position: 1, color: "#f3f7fb" }
    ]
    readonly property var darkStops: [
        { position: 0, color: "#1a2a42" }, { position: 0.55, color: "#20223c" }, { position: 1, color: "#182334" }
    ]
    property var stops: lightStops

    component Backdrop: Rectangle {
        y: 7.5
        width: 300
        height: 500
        gradient: Gradient {
            GradientStop { position: root.stops[0].position; color: root.stops[0].color }
            GradientStop { position: root.stops[1].position; color: root.stops[1].color }
            GradientStop { position: root.stops[2].position; color: root.stops[2].color }
        }
    }

    Backdrop {
        id: referenceWall
        x: 0
        clip: true

        Rectangle {
            id: reference
            transformOrigin: Item.TopLeft
            width: 220
            height: 478
            radius: 13
        }
    }

    Backdrop {
        id: tileWall
        x: 320
        clip: true

        RoundedTile {
            id: tile
            transformOrigin: Item.TopLeft
            width: 220
            height: 478
            radius: 13
            backdrop: tileWall
            backdropStops: root.stops
        }
    }

    TestCase {
        name: "RoundedTile"
        when: windowShown

        function place(item, data) {
            item.x = data.x
            item.y = data.y
            item.scale = data.scale
        }

        function test_looksLikeARoundedRectangle_data() {
            return [
                { tag: "whole scale", scale: 1, x: 10, y: 10, fill: "#dceaff", border: "#b9d5ee", width: 1, dark: false },
                { tag: "half scale, half-pixel places", scale: 0.5, x: 10.5, y: 0.5, fill: "#dceaff", border: "#b9d5ee", width: 1, dark: false },
                { tag: "whole scale, half-pixel places", scale: 1, x: 10.5, y: 0.5, fill: "#dceaff", border: "#b9d5ee", width: 1, dark: false },
                { tag: "whole scale, quarter-pixel places", scale: 1, x: 12.25, y: 5.75, fill: "#dceaff", border: "#b9d5ee", width: 2, dark: false },
                { tag: "wall scale", scale: 0.3918, x: 17.25, y: 3.75, fill: "#dceaff", border: "#b9d5ee", width: 1, dark: false },
                { tag: "selected", scale: 0.6625, x: 5, y: 20.5, fill: "#dce9ff", border: "#a6a8fa", width: 2, dark: false },
                { tag: "dark", scale: 0.5, x: 30.5, y: 40.5, fill: "#242936", border: "#3b4353", width: 1, dark: true },
                { tag: "above the backdrop's top", scale: 0.5, x: 20, y: -30.5, fill: "#223957", border: "#a6a8fa", width: 2, dark: true }
            ]
        }
        function test_looksLikeARoundedRectangle(data) {
            root.stops = data.dark ? root.darkStops : root.lightStops
            for (const item of [reference, tile]) {
                place(item, data)
                item.color = data.fill
            }
            reference.border.color = data.border
            reference.border.width = data.width
            tile.borderColor = data.border
            tile.borderWidth = data.width
            verify(tile.paintsItself, "the tile does not paint itself on the software renderer")
            waitForRendering(tile)
            const image = grabImage(root)
            let differing = 0
            let first = ""
            for (let y = 8; y < 507; ++y) {
                for (let x = 0; x < 300; ++x) {
                    const expected = image.pixel(x, y)
                    const actual = image.pixel(x + 320, y)
                    if (!Qt.colorEqual(expected, actual)) {
                        if (differing === 0)
                            first = x + "," + y + ": " + expected + " drawn as " + actual
                        ++differing
                    }
                }
            }
            compare(differing, 0, "pixels unlike the Rectangle's, the first at " + first)
        }

        // A tile drawn at whole pixels, then moved so that its edges only partly cover a row it
        // filled before: that row shows the backdrop again, as it does beside a Rectangle.
        function test_aMoveLeavesNoOldEdgeBehind_data() {
            return [
                { tag: "down half a pixel", from: { scale: 1, x: 10, y: 0.5 }, to: { scale: 0.5, x: 10, y: 1 } },
                { tag: "left half a pixel", from: { scale: 1, x: 10.5, y: 20 }, to: { scale: 0.5, x: 11, y: 20 } },
                { tag: "smaller", from: { scale: 1, x: 10, y: 10 }, to: { scale: 0.3918, x: 10.25, y: 10.25 } }
            ]
        }
        function test_aMoveLeavesNoOldEdgeBehind(data) {
            root.stops = root.lightStops
            for (const item of [reference, tile])
                item.color = "#dceaff"
            reference.border.color = "#b9d5ee"
            reference.border.width = 1
            tile.borderColor = "#b9d5ee"
            tile.borderWidth = 1
            for (const step of [data.from, data.to]) {
                place(reference, step)
                place(tile, step)
                waitForRendering(tile)
            }
            const image = grabImage(root)
            let differing = 0
            let first = ""
            for (let y = 8; y < 507; ++y) {
                for (let x = 0; x < 300; ++x) {
                    if (!Qt.colorEqual(image.pixel(x, y), image.pixel(x + 320, y))) {
                        if (differing === 0)
                            first = x + "," + y + ": " + image.pixel(x, y) + " drawn as " + image.pixel(x + 320, y)
                        ++differing
                    }
                }
            }
            compare(differing, 0, "pixels unlike the Rectangle's, the first at " + first)
        }

        function test_withoutABackdropItLeavesTheCornersToWhatLiesUnder() {
            tile.backdrop = null
            place(tile, { scale: 1, x: 10, y: 10 })
            place(reference, { scale: 1, x: 10, y: 10 })
            waitForRendering(tile)
            const image = grabImage(root)
            // The corner pixel outside the arc shows the backdrop's own gradient.
            verify(Qt.colorEqual(image.pixel(10, 18), image.pixel(330, 18)), "the corner is not the backdrop's")
            tile.backdrop = tileWall
        }
    }
}
