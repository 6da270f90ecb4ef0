import QtQuick
import Tavrin_iPhone

// One strip telling how far a phone has come on its way to control: a row of steps, each with its
// status coloured by the step's state, and under it the latest workflow messages. The overlay
// style sits on a dark panel over a picture and keeps two messages; the centred style has no
// panel, dark text and keeps one.
Item {
    id: bar

    required property var steps
    required property string message
    property string phase: ""
    property bool centered: false
    property var messageHistory: []
    readonly property int maxVisibleMessages: centered ? 1 : 2
    readonly property var visibleMessages: messageHistory.slice(Math.max(0, messageHistory.length - maxVisibleMessages))
    readonly property var safeSteps: Array.isArray(steps) ? steps : []
    // The pictures of the panel and of the steps and messages, for a group that draws them.
    readonly property Item panelPicture: panel
    readonly property Item stepPicture: stepCells
    // The scale the bar is shown at (a card of the wall is drawn smaller): its step texts are
    // rasterised at that size.
    property real renderScale: 1

    // The pair (phase, message) the history was last brought up to date with. The two usually
    // change together (both come from one workflow record); they are taken in once, with both new
    // values, so the history never depends on which of the two change signals came first.
    property string seenPhase: ""
    property string seenMessage: ""

    implicitHeight: Math.max(54, 37 + lines.height)

    function trimmed(value) {
        return value === null || value === undefined ? "" : String(value).trim()
    }

    function appendMessage(value) {
        const text = trimmed(value)
        if (text === "" || phase === "Ready" || phase === "")
            return
        const history = messageHistory
        if (history.length > 0 && history[history.length - 1] === text)
            return
        const next = history.concat([text])
        messageHistory = next.slice(Math.max(0, next.length - maxVisibleMessages))
    }

    function onlyMessage() {
        const text = trimmed(message)
        messageHistory = text === "" ? [] : [text]
    }

    function takeChange() {
        if (phase !== seenPhase) {
            if (phase === "Ready" || phase === "")
                messageHistory = []
            else if (phase === "ProjectionOnly" || phase === "Failed")
                onlyMessage()
            else
                appendMessage(message)
        } else if (message !== seenMessage) {
            if (phase === "ProjectionOnly" || phase === "Failed")
                onlyMessage()
            else
                appendMessage(message)
        }
        seenPhase = phase
        seenMessage = message
    }

    function colorFor(state) {
        switch (state) {
        case "done": return centered ? "#167844" : "#75e1a4"
        case "active": return centered ? "#1768bc" : "#8bc5ff"
        case "action": return centered ? "#a35b00" : "#ffd27a"
        case "failed": return centered ? "#bd3434" : "#ff8e8e"
        default: return centered ? "#64748b" : "#aab5c6"
        }
    }

    onPhaseChanged: changeTurn.restart()
    onMessageChanged: changeTurn.restart()
    Component.onCompleted: {
        appendMessage(message)
        seenPhase = phase
        seenMessage = message
    }

    // Takes a change once the current turn of the event loop has set both of the pair.
    Timer {
        id: changeTurn
        interval: 0
        onTriggered: bar.takeChange()
    }

    PaintedBadge {
        id: panel
        objectName: "workflowPanel"
        anchors.fill: parent
        visible: !bar.centered
        radius: 9
        color: "#df111a28"
        borderWidth: 1
        borderColor: "#65778b"
        renderScale: bar.renderScale
    }

    Column {
        anchors.fill: parent
        anchors.leftMargin: bar.centered ? 2 : 9
        anchors.rightMargin: bar.centered ? 2 : 9
        anchors.topMargin: 5
        anchors.bottomMargin: 4
        spacing: 2

        // The steps, each title over its status, and the messages below them, drawn as one
        // picture at the size they are shown. The lines may reach past the 26-px row, as text
        // items would.
        Item {
            id: stepRow
            objectName: "stepRow"
            width: parent.width
            height: 26
            readonly property alias cellWidth: stepCells.cellWidth

            WorkflowStepCells {
                id: stepCells
                objectName: "stepCells"
                width: parent.width
                height: Math.max(contentHeight, messagesTop + messagesHeight)
                steps: bar.safeSteps
                spacing: 3
                lineSpacing: 1
                renderScale: bar.renderScale
                titlePixelSize: bar.centered ? 10 : 8
                titleLineHeight: bar.centered ? 12 : 11
                titleColor: bar.centered ? "#52617a" : "#b9c5d5"
                statusPixelSize: bar.centered ? 11 : 9
                statusLineHeight: bar.centered ? 13 : 12
                statusColors: bar.safeSteps.map(step => bar.colorFor(step ? step.state : ""))
                messages: bar.visibleMessages
                // Under the row and the column's spacing.
                messagesTop: stepRow.height + 2
                messagePixelSize: bar.centered ? 11 : 9
                messageColor: bar.centered ? "#23334d" : "#f3f6fb"
            }
        }

        // Room for the messages, which the step picture above draws.
        Item {
            id: lines
            objectName: "messageLines"
            width: parent.width
            height: stepCells.messagesHeight
        }
    }
}
