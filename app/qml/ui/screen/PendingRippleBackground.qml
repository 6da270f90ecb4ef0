import QtQuick

// The animated blue backdrop of a pending phone: two sets of rings drifting apart and a light band
// sweeping upwards. Both animations run only while `running`, so a hidden screen costs nothing.
Item {
    id: background

    property bool running: true
    // The scale the background is shown at (a card of the wall is drawn smaller): the rings are
    // rasterised at that size and shown 1:1, not reduced at every paint.
    property real renderScale: 1
    property real rippleOffset: 0

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#f0f3fa" }
            GradientStop { position: 0.56; color: "#e8f0fc" }
            GradientStop { position: 1; color: "#bfdbf8" }
        }
    }

    Canvas {
        id: ripples
        objectName: "ripples"
        width: background.width * background.renderScale
        height: background.height * background.renderScale
        scale: 1 / background.renderScale
        transformOrigin: Item.TopLeft
        smooth: false
        // Rasterised on the canvas's own thread: the strokes of a wall of pending screens would
        // otherwise fill the GUI thread's frames.
        renderStrategy: Canvas.Threaded

        // The ring spacing; the offset wraps after exactly one spacing, so the drift never jumps.
        readonly property real spacing: 34

        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            const unit = background.renderScale
            const w = width / unit
            const h = height / unit
            context.clearRect(0, 0, width, height)
            context.save()
            context.scale(unit, unit)
            context.lineWidth = 1.5
            const centres = [
                { x: 0.28 * w, y: 0.22 * h, colour: "rgba(71,148,242,.17)", direction: 1 },
                { x: 0.78 * w, y: 0.74 * h, colour: "rgba(93,131,233,.12)", direction: -1 }
            ]
            const reach = Math.sqrt(w * w + h * h) + spacing
            for (const centre of centres) {
                context.strokeStyle = centre.colour
                for (let base = 0; base < reach; base += spacing) {
                    const radius = base + centre.direction * (driftStep - gridShift)
                    if (radius <= 0)
                        continue
                    context.beginPath()
                    context.arc(centre.x, centre.y, radius, 0, 2 * Math.PI)
                    context.stroke()
                }
            }
            context.restore()
        }

        // The rings are repainted when the drift has moved them a whole pixel (about five times a
        // second), not at every animation step: a wall of pending screens then paints a few of
        // them per frame instead of all. Each screen's pixel grid is shifted by its own fraction
        // so that screens started together do not all repaint in the same frame.
        readonly property real gridShift: Math.random()
        readonly property int driftStep: Math.floor(background.rippleOffset + gridShift)
        onDriftStepChanged: requestPaint()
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
        objectName: "rippleDrift"
        target: background
        property: "rippleOffset"
        from: 0
        to: ripples.spacing
        duration: 7000
        loops: Animation.Infinite
        running: background.running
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
