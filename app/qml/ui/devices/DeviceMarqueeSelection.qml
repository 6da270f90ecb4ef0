import QtQuick

// The rubber band over the wall's visible area. A press on empty space arms it; past the
// platform's start-drag distance it selects every card whose scaled bounds it overlaps, on top of
// the selection at the press when Ctrl or Shift is held. A click on empty space clears the
// selection; Escape or a lost press puts the saved selection back. While it runs it swallows the
// wheel; otherwise it scrolls the wall by the wheel itself, the view taking no mouse input.
MouseArea {
    id: area

    required property var ui
    required property Flickable view
    // Its `cells()` gives the existing cells in the grid's order, each with `selectionCard` (null
    // until the cell's card is made).
    required property var owner

    property bool gesture: false
    property bool dragging: false
    property bool additive: false
    property point origin: Qt.point(0, 0)
    property point endpoint: Qt.point(0, 0)
    property var savedSelection: []
    // Pixels per notch of a wheel that reports angles only.
    property real wheelStep: 96

    readonly property rect selectionRect: Qt.rect(Math.min(origin.x, endpoint.x), Math.min(origin.y, endpoint.y),
                                                  Math.abs(origin.x - endpoint.x), Math.abs(origin.y - endpoint.y))

    function cardBounds(card) {
        return card.mapToItem(area, 0, 0, card.width, card.height)
    }

    function hitsCard(x, y) {
        for (const cell of owner.cells()) {
            if (cell.selectionCard === null)
                continue
            const r = cardBounds(cell.selectionCard)
            if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height)
                return true
        }
        return false
    }

    function overlaps(a, b) {
        const across = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)
        const down = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y)
        return across > 0 && down > 0
    }

    function updateSelection() {
        const ids = additive ? savedSelection.slice() : []
        const band = selectionRect
        for (const cell of owner.cells()) {
            const card = cell.selectionCard
            if (card !== null && ids.indexOf(card.deviceId) < 0 && overlaps(cardBounds(card), band))
                ids.push(card.deviceId)
        }
        ui.devices.setSelection(ids)
    }

    function cancelSelection() {
        if (gesture && dragging)
            ui.devices.setSelection(savedSelection)
        gesture = false
        dragging = false
    }

    function scrollBy(pixels) {
        const top = view.originY - view.topMargin
        const bottom = Math.max(top, view.originY + view.contentHeight + view.bottomMargin - view.height)
        view.contentY = Math.max(top, Math.min(bottom, view.contentY - pixels))
    }

    acceptedButtons: Qt.LeftButton
    preventStealing: true
    z: 1

    onPressed: mouse => {
        if (hitsCard(mouse.x, mouse.y)) {
            mouse.accepted = false
            return
        }
        forceActiveFocus(Qt.MouseFocusReason)
        savedSelection = Array.from(ui.devices.selectedIds)
        additive = (mouse.modifiers & (Qt.ControlModifier | Qt.ShiftModifier)) !== 0
        origin = Qt.point(mouse.x, mouse.y)
        endpoint = origin
        dragging = false
        gesture = true
    }
    onPositionChanged: mouse => {
        if (!gesture)
            return
        endpoint = Qt.point(Math.max(0, Math.min(width, mouse.x)), Math.max(0, Math.min(height, mouse.y)))
        if (!dragging && Math.hypot(endpoint.x - origin.x, endpoint.y - origin.y) >= Qt.styleHints.startDragDistance)
            dragging = true
        if (dragging)
            updateSelection()
    }
    onReleased: {
        if (!gesture)
            return
        if (dragging) {
            updateSelection()
            const selected = ui.devices.selectedIds
            if (selected.length > 0)
                ui.devices.activeId = selected[selected.length - 1]
        } else if (!additive) {
            ui.devices.clearSelection()
        }
        gesture = false
        dragging = false
    }
    onCanceled: cancelSelection()
    Keys.onEscapePressed: cancelSelection()

    onWheel: wheel => {
        wheel.accepted = true
        if (gesture)
            return
        const pixels = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * wheelStep
        scrollBy(pixels)
    }

    Rectangle {
        objectName: "deviceSelectionRectangle"
        visible: area.dragging
        x: area.selectionRect.x
        y: area.selectionRect.y
        width: area.selectionRect.width
        height: area.selectionRect.height
        color: "#243b82f6"
        border.width: 1
        border.color: area.ui.blue
    }
    // The cross only while a band is drawn; otherwise the cards' own cursors show through.
    MouseArea {
        anchors.fill: parent
        visible: area.dragging
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.CrossCursor
    }
}
