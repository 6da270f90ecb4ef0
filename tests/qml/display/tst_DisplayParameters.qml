import QtQuick
import QtTest
import Tavrin_iPhone

// The display parameters: labels from the settings, and a slider writing at every step.
Item {
    id: root
    width: 320
    height: 300

    UiContext { id: realUi }

    QtObject {
        id: fakeDevices
        property var previewRotations: ({})
        property string activeId: ""
    }

    QtObject {
        id: rotatedUi
        readonly property var settings: settingsBackend
        readonly property var devices: fakeDevices
        readonly property bool darkMode: false
        readonly property color surface: "#ffffff"
        readonly property color line: "#dce3ee"
        readonly property color muted: "#687789"
        readonly property color blue: "#0071e3"
    }

    Component {
        id: blockComponent
        DisplayParameters { }
    }

    TestCase {
        name: "DisplayParameters"
        when: windowShown

        function init() {
            settingsBackend.independentSize = 640
            settingsBackend.groupSize = 480
            settingsBackend.independentQuality = 0
            settingsBackend.groupQuality = 1
            fakeDevices.previewRotations = ({})
            fakeDevices.activeId = ""
        }

        function labels(block) {
            const out = []
            for (let kind = 0; kind < 4; ++kind)
                out.push(findChild(findChild(block, "displayParameter" + kind), "displayParameterValue").text)
            return out
        }

        function test_labels_data() {
            return [
                { tag: "defaults", sizes: [640, 480], qualities: [0, 1], rotation: 0, labels: ["640×360", "200×434", "流畅 480P", "高清 720P"] },
                { tag: "half up", sizes: [280, 240], qualities: [5, 4], rotation: 0, labels: ["280×158", "100×217", "原画", "极清 1980P"] },
                { tag: "largest", sizes: [1280, 1280], qualities: [2, 3], rotation: 0, labels: ["1280×720", "533×1157", "超清 1080P", "蓝光 1280P"] },
                { tag: "preview at 90 swaps", sizes: [640, 480], qualities: [0, 1], rotation: 90, labels: ["640×360", "434×200", "流畅 480P", "高清 720P"] },
                { tag: "preview at 270 swaps", sizes: [640, 720], qualities: [0, 1], rotation: 270, labels: ["640×360", "651×300", "流畅 480P", "高清 720P"] },
                { tag: "preview at 180 keeps", sizes: [640, 480], qualities: [0, 1], rotation: 180, labels: ["640×360", "200×434", "流畅 480P", "高清 720P"] }
            ]
        }

        function test_labels(data) {
            settingsBackend.independentSize = data.sizes[0]
            settingsBackend.groupSize = data.sizes[1]
            settingsBackend.independentQuality = data.qualities[0]
            settingsBackend.groupQuality = data.qualities[1]
            fakeDevices.activeId = "001"
            fakeDevices.previewRotations = { "001": data.rotation }
            const block = createTemporaryObject(blockComponent, root, { ui: rotatedUi })
            verify(block !== null, "the display parameters were not created")
            compare(labels(block), data.labels)
        }

        function test_missingRotationCountsAsZero() {
            fakeDevices.activeId = "002"
            fakeDevices.previewRotations = { "001": 90 }
            const block = createTemporaryObject(blockComponent, root, { ui: rotatedUi })
            compare(labels(block)[1], "200×434")
        }

        // A drag writes at every new step, not only on release.
        function test_dragWritesEachStep() {
            const block = createTemporaryObject(blockComponent, root, { ui: realUi })
            const row = findChild(block, "displayParameter0")
            const slider = findChild(row, "displayParameterSlider")
            waitForRendering(block)
            const seen = []
            const spy = () => seen.push(settingsBackend.independentSize)
            settingsBackend.independentSizeChanged.connect(spy)
            const from = slider.visualPosition * (slider.width - 15) + 7
            mousePress(slider, from, 5)
            for (let step = 1; step <= 4; ++step)
                mouseMove(slider, from + step * (slider.width - 15) / 26, 5)
            verify(seen.length >= 3, "the setting was written while dragging: " + JSON.stringify(seen))
            mouseRelease(slider, from + 4 * (slider.width - 15) / 26, 5)
            settingsBackend.independentSizeChanged.disconnect(spy)
            compare(settingsBackend.independentSize, 800)
            compare(findChild(row, "displayParameterValue").text, "800×450")
            for (const value of seen)
                compare((value - 240) % 40, 0, "a written value lies on a step: " + value)
        }

        function test_keyWritesQuality() {
            const block = createTemporaryObject(blockComponent, root, { ui: realUi })
            const slider = findChild(findChild(block, "displayParameter3"), "displayParameterSlider")
            slider.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(settingsBackend.groupQuality, 2)
            compare(findChild(findChild(block, "displayParameter3"), "displayParameterValue").text, "超清 1080P")
        }

        function test_followsOutsideChange() {
            const block = createTemporaryObject(blockComponent, root, { ui: realUi })
            settingsBackend.groupSize = 960
            compare(labels(block)[1], "400×868")
            compare(findChild(findChild(block, "displayParameter1"), "displayParameterSlider").value, 960)
        }
    }
}
