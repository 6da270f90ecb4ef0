import QtQuick
import Tavrin_iPhone

// The animated blue backdrop of a pending phone: two sets of rings drifting apart and a light band
// sweeping upwards. Both animations run only while `running`, so a hidden screen costs nothing.
Item {
    id: background

    property bool running: true
    // The scale the background is shown at (a card of the wall is drawn smaller): the gradient
    // and rings are rasterised at that size and shown 1:1, not reduced at every paint.
    property real renderScale: 1

    PendingBackdrop {
        objectName: "backdrop"
        anchors.fill: parent
        running: background.running
        renderScale: background.renderScale
    }

    Rectangle {
        id: lightBand
        objectName: "lightBand"
        x: 0
        width: parent.width
        height: 0.26 * background.height
        opacity: 0.52
        gradient: Gradient {
            GradientStop { position: 0; color: "#000071e3" }
            GradientStop { position: 0.5; color: "#2376baff" }
            GradientStop { position: 1; color: "#000071e3" }
        }
    }

    NumberAnimation {
        objectName: "lightSweep"
        target: lightBand
        property: "y"
        from: 1.1 * background.height
        to: -0.45 * background.height
        duration: 5500
        easing.type: Easing.InOutSine
        loops: Animation.Infinite
        running: background.running
    }
}
