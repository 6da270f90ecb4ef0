import QtQuick

// A switch that only reports clicks: the owner binds `checked` to a back-end value and writes the
// back end on `toggled`, so the knob shows what the back end accepted, never a guess.
Rectangle {
    id: track

    property bool checked: false
    property color onColor: "#0071e3"
    property color offColor: "#aab4c2"
    property int trackWidth: 42
    property int trackHeight: 24

    signal toggled()

    implicitWidth: trackWidth
    implicitHeight: trackHeight
    radius: height / 2
    color: checked ? onColor : offColor

    Rectangle {
        id: knob
        objectName: "switchKnob"
        width: track.height - 4
        height: width
        radius: width / 2
        y: 2
        x: track.checked ? track.width - width - 2 : 2
        color: "white"
        Behavior on x { NumberAnimation { duration: 120 } }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: track.toggled()
    }
}
