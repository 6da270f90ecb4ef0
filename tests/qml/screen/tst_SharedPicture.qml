import QtQuick
import QtTest
import Tavrin_iPhone

// Painted parts that look alike show one picture: on the software renderer its texture is shared
// by their nodes. Each part must keep showing its own picture while its twins change, go and come
// back, and the window is drawn anew over it.
Item {
    id: root
    width: 300
    height: 120

    component Badge: PaintedBadge {
        width: 70
        height: 22
        radius: 7
        color: "#d9f8e6"
        text: "可控制"
        textColor: "#1a2438"
        pixelSize: 10
        demiBold: true
    }

    Loader {
        id: first
        x: 10
        y: 10
        sourceComponent: Badge {}
    }
    Loader {
        id: second
        x: 110
        y: 10
        sourceComponent: Badge {}
    }
    // Moved over and off the second badge, so the window draws it anew from its texture.
    Rectangle {
        id: cover
        x: 200
        y: 60
        width: 80
        height: 30
        color: "#204060"
    }

    TestCase {
        id: testCase
        name: "SharedPicture"
        when: windowShown

        property var reference

        function region(image, left) {
            const pixels = []
            for (let y = 10; y < 32; ++y)
                for (let x = left; x < left + 70; ++x)
                    pixels.push(image.pixel(x, y).toString())
            return pixels
        }

        function differing(a, b) {
            let count = 0
            for (let i = 0; i < a.length; ++i)
                if (a[i] !== b[i])
                    ++count
            return count
        }

        function shown() {
            waitForRendering(root)
            const image = grabImage(root)
            return { first: region(image, 10), second: region(image, 110) }
        }

        function init() {
            first.active = true
            second.active = true
            tryVerify(() => first.item !== null && second.item !== null, 5000, "both badges made")
            first.item.text = "可控制"
            second.item.text = "可控制"
            reference = shown().second
        }

        function redrawSecond() {
            cover.x = 110
            cover.y = 6
            waitForRendering(root)
            cover.x = 200
            cover.y = 60
        }

        function test_twinsShowTheSamePicture() {
            const now = shown()
            compare(differing(now.first, now.second), 0, "the two badges alike")
            verify(now.second.some(pixel => pixel !== now.second[0]), "the badge drew something")
        }

        function test_aTwinThatGoesLeavesTheOthersPicture() {
            first.active = false
            redrawSecond()
            compare(differing(shown().second, reference), 0, "the second badge after the first went")
        }

        function test_aTwinThatChangesLeavesTheOthersPicture() {
            first.item.text = "已断开"
            redrawSecond()
            const changed = shown()
            verify(differing(changed.first, reference) > 0, "the first badge shows its new text")
            compare(differing(changed.second, reference), 0, "the second badge unchanged")
            first.item.text = "可控制"
            const back = shown()
            compare(differing(back.first, back.second), 0, "the two badges alike again")
        }

        function test_madeAnewAfterEveryTwinWent() {
            first.active = false
            second.active = false
            waitForRendering(root)
            second.active = true
            tryVerify(() => second.item !== null, 5000, "the second badge made anew")
            compare(differing(shown().second, reference), 0, "the badge made anew")
        }
    }
}
