import QtQuick
import Tavrin_iPhone

// One phone on the device wall: its phone screen turned by the preview rotation inside a portrait
// or landscape tile, and a footer with the number, the name, the group and connection icons and
// the pop-out button. It relays the screen's requests; context points leave in card coordinates.
Rectangle {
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

    readonly property bool landscapePreview: screenRotation % 180 !== 0
    readonly property alias phoneScreen: screen

    signal activated(bool additive)
    signal openWindow()
    signal contextRequested(real x, real y)
    signal retryCastingRequested()
    signal touchInput(string action, real x, real y)

    width: landscapePreview ? 478 : 220
    height: landscapePreview ? 260 : 478
    radius: 13
    color: selected ? (darkMode ? "#223957" : "#dce9ff") : (darkMode ? "#242936" : "#dceaff")
    border.width: selected ? 2 : 1
    border.color: selected ? "#a6a8fa" : (darkMode ? "#3b4353" : "#b9d5ee")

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
            icons: [Qt.resolvedUrl("../../assets/icons/card/group.svg"),
                    Qt.resolvedUrl(card.source === "USB" ? "../../assets/icons/card/usb.svg"
                                                         : "../../assets/icons/card/wifi.svg"),
                    Qt.resolvedUrl("../../assets/icons/card/pop.svg")]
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
