import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

// A group draws the painted parts under its source as the parts draw themselves: copies of the
// same screen side by side, the left one's parts on their own, the middle one's drawn by a group
// into one picture, the right one's given to a group that draws them apart, compared pixel by
// pixel after the same change on all. A faded part may differ by one
// level (faded once into the group's picture, not over the screen); a part drawn twice (by itself
// and by the group) differs by far more: its antialiased and faded pixels come out darker.
Item {
    id: root
    width: 900
    height: 320

    component Screen: Rectangle {
        width: 280
        height: 300
        color: "#f4ddda"
        readonly property var paintedParts: [badge, notes, faded, hidden]

        PaintedBadge {
            id: badge
            objectName: "badge"
            x: 8
            y: 5
            width: 60
            height: 19
            radius: 6
            color: "#85818a"
            text: "连接中断"
            textColor: "white"
            pixelSize: 9
            demiBold: true
        }

        Item {
            objectName: "viewport"
            x: 12
            y: 40
            width: 200
            height: 90
            clip: true

            Item {
                objectName: "content"
                width: 200
                height: notes.height

                PaintedTextBlock {
                    id: notes
                    objectName: "notes"
                    width: 200
                    height: contentHeight
                    parts: [
                        { text: "投屏流已中断，请重新尝试连接。".repeat(6), pixelSize: 10, color: "#8a4a44", lineHeight: 1.2 },
                        { text: "点击重试", pixelSize: 10, demiBold: true, color: "#bd4540" }
                    ]
                }
            }
        }

        Item {
            objectName: "fade"
            x: 10
            y: 200
            width: 100
            height: 30
            opacity: 0.5

            PaintedBadge {
                id: faded
                width: 70
                height: 22
                radius: 7
                color: "#d9f8e6"
                text: "可控制"
                textColor: "#1a2438"
            }
        }

        PaintedBadge {
            id: hidden
            objectName: "hidden"
            x: 150
            y: 240
            width: 60
            height: 19
            radius: 6
            visible: false
            color: "#747b89"
            text: "待投屏"
            textColor: "white"
        }
    }

    Screen {
        id: alone
    }

    Screen {
        id: grouped
        x: 300

        PictureGroup {
            id: group
            objectName: "group"
            anchors.fill: parent
            z: 1
            source: grouped
        }
    }

    Screen {
        id: apart
        x: 600

        PictureGroup {
            id: apartGroup
            objectName: "apartGroup"
            anchors.fill: parent
            z: 1
            drawsApart: true
            partItems: apart.paintedParts
        }
    }

    TestCase {
        id: testCase
        name: "PictureGroup"
        when: windowShown

        function both(name) { return [Probes.named(testCase, alone, name), Probes.named(testCase, grouped, name)] }

        function alike(a, b) {
            const near = (x, y) => Math.abs(x - y) <= 1.5 / 255
            return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a)
        }

        function compareSides(what) {
            waitForRendering(apart)
            const image = grabImage(root)
            for (const side of [{ name: "one picture", offset: 300 }, { name: "apart", offset: 600 }]) {
                let differing = 0
                let first = ""
                for (let y = 0; y < 300; ++y) {
                    for (let x = 0; x < 280; ++x) {
                        if (!alike(image.pixel(x, y), image.pixel(x + side.offset, y))) {
                            if (differing === 0)
                                first = x + "," + y + ": " + image.pixel(x, y) + " drawn as " + image.pixel(x + side.offset, y)
                            ++differing
                        }
                    }
                }
                compare(differing, 0, what + ", " + side.name + ": pixels unlike the parts' own, the first at " + first)
            }
        }

        function test_findsThePartsUnderItsSource() {
            compare(group.partCount, 4)
        }

        function test_takesThePartsItIsGiven() {
            compare(apartGroup.partCount, 4)
            apartGroup.partItems = [null, Probes.named(testCase, apart, "badge")]
            compare(apartGroup.partCount, 1)
            compareSides("one part given")
            apartGroup.partItems = []
            compare(apartGroup.partCount, 0)
            compareSides("none given")
            apartGroup.partItems = apart.paintedParts
            compare(apartGroup.partCount, 4)
            compareSides("all given again")
        }

        function test_drawsThePartsAsTheyDrawThemselves_data() {
            return [
                { tag: "as laid out", change: () => {} },
                { tag: "a part's text changed", change: item => { Probes.named(testCase, item, "badge").text = "已断开" } },
                { tag: "a part resized", change: item => { Probes.named(testCase, item, "badge").width = 48 } },
                { tag: "the clipped content scrolled", change: item => { Probes.named(testCase, item, "content").y = -37 } },
                { tag: "the clip moved", change: item => { Probes.named(testCase, item, "viewport").y = 52 } },
                { tag: "the clip narrowed", change: item => { Probes.named(testCase, item, "viewport").width = 120 } },
                { tag: "a fade changed", change: item => { Probes.named(testCase, item, "fade").opacity = 0.8 } },
                { tag: "a hidden part shown", change: item => { Probes.named(testCase, item, "hidden").visible = true } },
                { tag: "an ancestor hidden", change: item => { Probes.named(testCase, item, "fade").visible = false } }
            ]
        }
        function test_drawsThePartsAsTheyDrawThemselves(data) {
            for (const item of [alone, grouped, apart])
                data.change(item)
            compareSides(data.tag)
        }

        function test_withoutASourceThePartsDrawThemselvesAgain() {
            group.source = null
            compare(group.partCount, 0)
            compareSides("the group let go")
            group.source = grouped
            compare(group.partCount, 4)
            compareSides("the group took them back")
        }
    }
}
