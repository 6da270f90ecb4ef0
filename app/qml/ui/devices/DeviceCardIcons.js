.pragma library

// The card footer's icons (group, connection, pop-out), resolved once for every card of the wall:
// resolving a URL goes through the engine's file selector, which a wall bringing a row of cards
// into view would otherwise do three times per card.
const group = String(Qt.resolvedUrl("../../assets/icons/card/group.svg"))
const pop = String(Qt.resolvedUrl("../../assets/icons/card/pop.svg"))
const usb = [group, String(Qt.resolvedUrl("../../assets/icons/card/usb.svg")), pop]
const wireless = [group, String(Qt.resolvedUrl("../../assets/icons/card/wifi.svg")), pop]

function forSource(source) {
    return source === "USB" ? usb : wireless
}
