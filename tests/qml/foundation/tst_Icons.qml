import QtQuick
import QtTest

// Every icon of both sets is in the module's resources and the SVG image plugin draws it.
TestCase {
    id: testCase
    name: "Icons"

    Component {
        id: iconImage
        Image { sourceSize: Qt.size(24, 24); asynchronous: false }
    }

    function test_iconLoads_data() {
        const rows = []
        const base = "qrc:/qt/qml/Tavrin_iPhone/assets/icons/"
        const header = ["minimize", "maximize", "restore", "close", "close-white", "sun", "moon", "user"]
        const toolbar = ["sidebar", "window", "actions", "mapping", "driver", "output", "audio", "api", "logs"]
        for (const theme of ["light", "dark"]) {
            for (const name of header)
                rows.push({ tag: "header/" + theme + "/" + name, source: base + "header/" + theme + "/" + name + ".svg" })
            for (const name of toolbar)
                rows.push({ tag: "toolbar/" + theme + "/" + name, source: base + "toolbar/" + theme + "/" + name + ".svg" })
        }
        return rows
    }

    function test_iconLoads(data) {
        const image = createTemporaryObject(iconImage, testCase, { source: data.source })
        tryCompare(image, "status", Image.Ready, 2000, "the icon loaded")
        compare(image.implicitWidth, 24)
    }
}
