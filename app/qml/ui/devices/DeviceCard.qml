import QtQuick
import Tavrin_iPhone
import "DeviceCardIcons.js" as CardIcons

// One phone on the device wall: its phone screen turned by the preview rotation inside a portrait
// or landscape tile, and a footer with the number, the name, the group and connection icons and
// the pop-out button. It relays the screen's requests; context points leave in card coordinates.
Item {
    id: card

    required property string deviceId
    required property string deviceName
    required property string source
    required property string deviceState
    property string frameSource: ""
    property string errorDetail: ""
    property var workflowStatus: ({})
    property var workflowSteps: []
    property bool selected: false
    property bool darkMode: false
    property int screenRotation: 0
    property bool touchEnabled: false
    // What the card lies on: an item with a vertical gradient of these stops ({ position, color }),
    // painted around the card's rounded corners on the software renderer.
    property Item backdrop: null
    property var backdropStops: []

    readonly property bool landscapePreview: screenRotation % 180 !== 0
    readonly property alias phoneScreen: screen
    // Where the turned screen lies on the card: it turns about its centre by quarter turns.
    readonly property rect screenFootprint: {
        const across = landscapePreview ? screen.height : screen.width
        const down = landscapePreview ? screen.width : screen.height
        return Qt.rect(screen.x + (screen.width - across) / 2, screen.y + (screen.height - down) / 2, across, down)
    }

    signal activated(bool additive)
    signal openWindow()
    signal contextRequested(real x, real y)
    signal retryCastingRequested()
    signal touchInput(string action, real x, real y)

    width: landscapePreview ? 478 : 220
    height: landscapePreview ? 260 : 478
    readonly property real radius: 13
    readonly property color color: selected ? (darkMode ? "#223957" : "#dce9ff") : (darkMode ? "#242936" : "#dceaff")
    readonly property TileBorder border: TileBorder {
        width: card.selected ? 2 : 1
        color: card.selected ? "#a6a8fa" : (card.darkMode ? "#3b4353" : "#b9d5ee")
    }

    component TileBorder: QtObject {
        property real width
        property color color
    }

    // The tile: on the software renderer one that also paints the backdrop around its corners, so
    // that the renderer need not repaint what lies under a card when the wall scrolls.
    RoundedTile {
        id: tile
        objectName: "cardTile"
        anchors.fill: parent
        color: card.color
        borderColor: card.border.color
        borderWidth: card.border.width
        radius: card.radius
        backdrop: card.backdrop
        backdropStops: card.backdropStops
        // The live screen's dark layer, painted with the tile instead of by a node of its own.
        innerRect: screen.live ? card.screenFootprint : Qt.rect(0, 0, 0, 0)
        innerColor: screen.darkLayerColor
    }

    // The tile of the other scene graphs; on the software renderer it draws nothing at all.
    Rectangle {
        objectName: "cardPlainTile"
        anchors.fill: parent
        visible: !tile.paintsItself
        radius: card.radius
        color: tile.paintsItself ? "transparent" : card.color
        border.width: tile.paintsItself ? 0 : card.border.width
        border.color: card.border.color
    }

    // The screen keeps the phone's upright shape and is turned as a whole about its centre, so the
    // touches it reports stay normalised to the phone's own picture.
    PhoneScreen {
        id: screen
        objectName: "cardPhoneScreen"
        width: card.landscapePreview ? card.height - 44 : card.width - 18
        height: card.landscapePreview ? card.width - 18 : card.height - 44
        x: card.landscapePreview ? (card.width - width) / 2 : 9
        y: card.landscapePreview ? (9 + card.height - 30) / 2 - height / 2 : 9
        rotation: card.screenRotation
        deviceState: card.deviceState
        frameSource: card.frameSource
        touchEnabled: card.touchEnabled
        errorDetail: card.errorDetail
        workflowStatus: card.workflowStatus
        workflowSteps: card.workflowSteps
        selected: card.selected
        keyboardDeviceId: card.deviceId
        openOnDoubleClick: true
        pictureScale: card.scale
        paintsDarkLayer: !tile.paintsItself

        onActivated: additive => card.activated(additive)
        onOpenWindowRequested: card.openWindow()
        onRetryRequested: card.retryCastingRequested()
        onTouchInput: (action, x, y) => card.touchInput(action, x, y)
        onContextRequested: (x, y) => {
            const point = screen.mapToItem(card, x, y)
            card.contextRequested(point.x, point.y)
        }
    }

    // The number, the name and the group, connection and pop-out icons, drawn as one picture at
    // the size the card is shown; the pop-out button lies over its icon.
    Item {
        id: footer
        objectName: "cardFooter"
        x: 9
        y: card.height - 5 - height
        width: card.width - 9 - 8
        height: 25

        DeviceCardFooter {
            id: footerPicture
            objectName: "cardFooterPicture"
            // A little room to the left for the first glyph's antialiased edge.
            x: -leftInset
            width: parent.width + leftInset
            height: parent.height
            leftInset: 3
            renderScale: card.scale > 0 ? card.scale : 1
            number: card.deviceId
            name: card.deviceName
            numberColor: card.darkMode ? "#f4f7fd" : "#2f3849"
            nameColor: card.darkMode ? "#b9c5d5" : "#8e9bad"
            icons: CardIcons.forSource(card.source)
        }

        MouseArea {
            objectName: "cardPopOut"
            x: footerPicture.x + footerPicture.lastIconBox.x
            y: footerPicture.y + footerPicture.lastIconBox.y
            width: footerPicture.lastIconBox.width
            height: footerPicture.lastIconBox.height
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.PointingHandCursor
            onClicked: card.openWindow()
        }
    }

    // The badge, the workflow strip and the footer, over the screen, drawn by one scene node: a
    // wall's cost of moving grows with the nodes on it.
    PictureGroup {
        objectName: "cardOverlayPicture"
        anchors.fill: parent
        drawsApart: true
        // Other scene graphs draw the parts into one picture, at the size the card is shown.
        renderScale: card.scale > 0 ? card.scale : 1
        partItems: [screen.badgePicture, screen.workflowPanelPicture, screen.workflowStepPicture, footerPicture]
    }

    // The bottom 25 px answer the right button over the full width; left presses pass through to
    // the pop-out button under it.
    MouseArea {
        objectName: "cardContextStrip"
        x: 0
        y: card.height - 25
        width: card.width
        height: 25
        z: 10
        acceptedButtons: Qt.RightButton
        onClicked: mouse => card.contextRequested(mouse.x, card.height - 25 + mouse.y)
    }
}
