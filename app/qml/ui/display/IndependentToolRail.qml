import QtQuick
import Tavrin_iPhone
import "IndependentWindowRules.js" as Rules

// The rail of fourteen tools at the side (portrait) or the bottom (landscape) of an independent
// window. Cells are never shorter than 33 pixels: a longer rail spreads them, a shorter one
// scrolls and stops hard at both ends.
Rectangle {
    id: rail

    required property var ui
    required property var window
    property bool landscape: false

    readonly property bool dark: ui && ui.darkMode
    readonly property real contentLength: Rules.railContentLength(landscape ? view.width : view.height)

    objectName: "independentToolRail"
    radius: 17
    color: dark ? "#293c58" : "#f7fbff"
    border.width: 1
    border.color: dark ? "#516483" : "#b7d2f4"

    Flickable {
        id: view

        objectName: "independentToolRailView"
        anchors.fill: parent
        anchors.margins: 3
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: rail.landscape ? Flickable.HorizontalFlick : Flickable.VerticalFlick
        contentWidth: rail.landscape ? rail.contentLength : width
        contentHeight: rail.landscape ? height : rail.contentLength

        Grid {
            columns: rail.landscape ? Rules.tools.length : 1

            Repeater {
                model: Rules.tools

                delegate: IndependentToolButton {
                    required property var modelData

                    ui: rail.ui
                    tool: modelData
                    window: rail.window
                    landscape: rail.landscape
                    width: rail.landscape ? rail.contentLength / Rules.tools.length : view.width
                    height: rail.landscape ? view.height : rail.contentLength / Rules.tools.length
                }
            }
        }
    }
}
