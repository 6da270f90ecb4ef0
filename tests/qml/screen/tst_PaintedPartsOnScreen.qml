import QtQuick
import QtTest
import Tavrin_iPhone

// How painted parts go on screen on the software renderer. A part that an opaque item above
// partly covers is painted around it: its uncovered pixels are those of an uncovered twin, also
// after the cover moves. A picture without alpha covers what lies under it only while nothing
// above fades it. A part under a scaled card shows its picture at the place the card gives it.
Rectangle {
    id: root
    width: 560
    height: 300
    color: "#ffffff"

    component Backdrop: PendingBackdrop {
        width: 100
        height: 200
        running: false
    }
    component Tile: RoundedTile {
        width: 100
        height: 200
        color: "#f7fbff"
        borderColor: "#8fb3e0"
        borderWidth: 2
        radius: 14
    }
    component Badge: PaintedBadge {
        width: 70
        height: 22
        radius: 7
        renderScale: 0.5
        color: "#d9f8e6"
        text: "可控制"
        textColor: "#1a2438"
        pixelSize: 10
        demiBold: true
    }

    Backdrop { id: coveredBackdrop; x: 10; y: 10 }
    Backdrop { id: twinBackdrop; x: 120; y: 10 }
    Tile { id: coveredTile; x: 230; y: 10 }
    Tile { id: twinTile; x: 340; y: 10 }

    // Under a backdrop that is faded below.
    Rectangle {
        id: under
        x: 450
        y: 10
        width: 100
        height: 200
        color: "#ff0000"
    }
    Item {
        id: fader
        x: 450
        y: 10
        Backdrop {}
    }

    // Two cards drawn at half their size, at places a fraction of a pixel apart.
    Item {
        id: firstCard
        x: 10.3
        y: 230
        scale: 0.5
        transformOrigin: Item.TopLeft
        Badge {}
    }
    Item {
        id: secondCard
        x: 60.7
        y: 230
        scale: 0.5
        transformOrigin: Item.TopLeft
        Badge {}
    }

    // Opaque: over the middle of the covered part, so the renderer clips that part to the
    // rectangles around it.
    Rectangle {
        id: cover
        width: 40
        height: 50
        color: "#204060"
    }

    TestCase {
        id: testCase
        name: "PaintedPartsOnScreen"
        when: windowShown

        function grab() {
            waitForRendering(root)
            return grabImage(root)
        }

        // Pixels of `covered` outside the cover that differ from those of `twin`, and how many
        // were compared.
        function compareAround(image, covered, twin) {
            let differing = 0
            let compared = 0
            for (let y = 0; y < covered.height; ++y) {
                for (let x = 0; x < covered.width; ++x) {
                    const atX = covered.x + x
                    const atY = covered.y + y
                    if (atX >= cover.x && atX < cover.x + cover.width && atY >= cover.y && atY < cover.y + cover.height)
                        continue
                    ++compared
                    if (image.pixel(atX, atY).toString() !== image.pixel(twin.x + x, twin.y + y).toString())
                        ++differing
                }
            }
            return { differing: differing, compared: compared }
        }

        function test_aPartlyCoveredPartIsPaintedAroundTheCover_data() {
            return [
                { tag: "picture", covered: coveredBackdrop, twin: twinBackdrop },
                { tag: "tile", covered: coveredTile, twin: twinTile }
            ]
        }
        function test_aPartlyCoveredPartIsPaintedAroundTheCover(data) {
            verify(data.covered.paintsItself === undefined || data.covered.paintsItself, "the tile paints itself")
            // In the middle, at the top edge, over a corner and off the part again.
            const places = [[30, 70], [20, 0], [-10, -15], [30, 70]]
            for (const [dx, dy] of places) {
                cover.x = data.covered.x + dx
                cover.y = data.covered.y + dy
                const image = grab()
                const around = compareAround(image, data.covered, data.twin)
                verify(around.compared > 15000, "compared around the cover")
                compare(around.differing, 0, "pixels around the cover at " + dx + "," + dy)
                compare(image.pixel(cover.x + 20, cover.y + 25).toString(), "#204060")
            }
            cover.x = 0
            cover.y = 280
        }

        function test_aFadedPictureLetsWhatIsUnderItShow() {
            fader.opacity = 1
            const plain = grab().pixel(under.x + 50, under.y + 100)
            verify(plain.g > 0.8, "the backdrop covers the red rectangle")
            fader.opacity = 0.5
            const faded = grab().pixel(under.x + 50, under.y + 100)
            verify(faded.r > 0.9, "red under the faded backdrop: " + faded)
            verify(faded.g < 0.6 && faded.g > 0.3, "half the backdrop over red: " + faded)
            fader.opacity = 1
            const again = grab().pixel(under.x + 50, under.y + 100)
            compare(again.toString(), plain.toString())
        }

        // The first column (from `left`) and row whose pixels are not the window's white.
        function drawnFrom(image, left, top, width, height) {
            let column = -1
            let row = -1
            for (let x = left; x < left + width && column < 0; ++x)
                for (let y = top; y < top + height; ++y)
                    if (image.pixel(x, y).toString() !== "#ffffff") { column = x; break }
            for (let y = top; y < top + height && row < 0; ++y)
                for (let x = left; x < left + width; ++x)
                    if (image.pixel(x, y).toString() !== "#ffffff") { row = y; break }
            return { column: column, row: row }
        }

        function test_aPictureUnderAScaledCardLiesWhereTheCardPutsIt() {
            const image = grab()
            const first = drawnFrom(image, 5, 225, 50, 20)
            const second = drawnFrom(image, 55, 225, 50, 20)
            compare(first.column, Math.round(firstCard.x))
            compare(second.column, Math.round(secondCard.x))
            compare(first.row, 230)
            compare(second.row, 230)
            // The same picture, 35 x 11 pixels, at both places.
            let differing = 0
            for (let y = 228; y < 244; ++y)
                for (let x = 0; x < 40; ++x)
                    if (image.pixel(first.column + x, y).toString() !== image.pixel(second.column + x, y).toString())
                        ++differing
            compare(differing, 0, "the two cards' badges")
            compare(image.pixel(first.column + 35, 235).toString(), "#ffffff")
            verify(image.pixel(first.column + 34, 235).toString() !== "#ffffff", "the badge is 35 pixels wide")
        }
    }
}
