import QtQuick
import Tavrin_iPhone

// Eight zones along the window's edges that hand a left press to the system's resize, and in
// frameless mode a strip along the top that hands it to the system's move. The system owns the
// drag, the scaling and the size limits; a press is taken only when the system starts it.
Item {
    id: zones

    required property var window

    readonly property bool active: !window.maximisedOrFull && !window.menuOpen
    readonly property int edge: 5
    readonly property int corner: window.frameless ? 5 : 12

    Repeater {
        model: [
            { name: "left", edges: Qt.LeftEdge, cursor: Qt.SizeHorCursor },
            { name: "right", edges: Qt.RightEdge, cursor: Qt.SizeHorCursor },
            { name: "top", edges: Qt.TopEdge, cursor: Qt.SizeVerCursor },
            { name: "bottom", edges: Qt.BottomEdge, cursor: Qt.SizeVerCursor },
            { name: "topLeft", edges: Qt.TopEdge | Qt.LeftEdge, cursor: Qt.SizeFDiagCursor },
            { name: "topRight", edges: Qt.TopEdge | Qt.RightEdge, cursor: Qt.SizeBDiagCursor },
            { name: "bottomLeft", edges: Qt.BottomEdge | Qt.LeftEdge, cursor: Qt.SizeBDiagCursor },
            { name: "bottomRight", edges: Qt.BottomEdge | Qt.RightEdge, cursor: Qt.SizeFDiagCursor }
        ]

        delegate: MouseArea {
            required property var modelData

            readonly property string name: modelData.name
            readonly property bool leftSide: name === "left" || name === "topLeft" || name === "bottomLeft"
            readonly property bool rightSide: name === "right" || name === "topRight" || name === "bottomRight"
            readonly property bool topSide: name === "top" || name === "topLeft" || name === "topRight"
            readonly property bool bottomSide: name === "bottom" || name === "bottomLeft" || name === "bottomRight"
            readonly property bool isCorner: (leftSide || rightSide) && (topSide || bottomSide)

            objectName: "independentResize_" + name
            enabled: zones.active && !(name === "top" && zones.window.frameless)
            cursorShape: modelData.cursor
            acceptedButtons: Qt.LeftButton
            width: isCorner ? zones.corner : (leftSide || rightSide ? zones.edge : zones.width - 2 * zones.corner)
            height: isCorner ? zones.corner : (topSide || bottomSide ? zones.edge : zones.height - 2 * zones.corner)
            x: leftSide ? 0 : (rightSide ? zones.width - width : zones.corner)
            y: topSide ? 0 : (bottomSide ? zones.height - height : zones.corner)
            onPressed: mouse => { mouse.accepted = zones.window.startSystemResize(modelData.edges) }
        }
    }

    MouseArea {
        objectName: "independentFramelessDrag"
        enabled: zones.window.frameless && !zones.window.menuOpen
        visible: zones.window.frameless
        x: 5
        y: 0
        width: zones.width - 10
        height: 5
        cursorShape: Qt.SizeAllCursor
        acceptedButtons: Qt.LeftButton
        onPressed: mouse => { mouse.accepted = zones.window.startSystemMove() }
    }
}
