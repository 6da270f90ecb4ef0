import QtQuick
import Tavrin_iPhone

// What covers a phone screen while the phone is known but no picture streams: a badge on the
// animated background and, when asked for, a guidance block with a pulsing icon, a title, a
// subtitle and an endless progress sweep. Presentation only: the phone screen above takes input.
Item {
    id: screen

    property bool awaitingTrust: false
    property bool showGuidance: true
    property string statusTitle: ""
    property string statusSubtitle: ""
    // The scale the screen is shown at, for the parts rasterised at that size.
    property real renderScale: 1

    readonly property bool guidanceRunning: visible && showGuidance

    // The backdrop covers the whole screen; the light band sweeps past its edges.
    clip: true

    PendingRippleBackground {
        objectName: "rippleBackground"
        anchors.fill: parent
        // `visible` reads the effective visibility: false whenever this screen or an ancestor is hidden.
        running: screen.visible
        renderScale: screen.renderScale
    }

    PaintedBadge {
        objectName: "pendingBadge"
        x: 8
        y: 5
        width: screen.awaitingTrust ? 45 : 40
        height: 19
        radius: 6
        renderScale: screen.renderScale
        color: "#747b89"
        text: screen.awaitingTrust ? "待信任" : "待投屏"
        textColor: "white"
        pixelSize: 9
        demiBold: true
    }

    Column {
        objectName: "guidance"
        visible: screen.showGuidance
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -4
        spacing: 8

        Item {
            id: icon
            anchors.horizontalCenter: parent.horizontalCenter
            width: 38
            height: 38

            Rectangle {
                id: pulseRing
                objectName: "pulseRing"
                anchors.centerIn: parent
                width: 38
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: "#6083c8f6"
            }

            Rectangle {
                anchors.fill: parent
                radius: 19
                color: "#c9e1fb"

                Image {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    source: "../../assets/icons/screen/pending.svg"
                }
            }
        }

        Text {
            objectName: "pendingTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.statusTitle !== "" ? screen.statusTitle
                                            : (screen.awaitingTrust ? "等待手机信任" : "即将开始投屏")
            textFormat: Text.PlainText
            color: "#1a2438"
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }

        Text {
            objectName: "pendingSubtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.statusSubtitle !== "" ? screen.statusSubtitle
                                               : (screen.awaitingTrust ? "解锁手机并信任此电脑" : "已连接 · 点击右键开始投屏")
            textFormat: Text.PlainText
            color: "#4a5670"
            font.pixelSize: 9
        }

        Rectangle {
            id: progressTrack
            objectName: "progressTrack"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 0.58 * screen.width
            height: 3
            radius: 2
            color: "#268caad2"
            clip: true

            Rectangle {
                id: progressThumb
                objectName: "progressThumb"
                width: 0.4 * progressTrack.width
                height: progressTrack.height
                radius: 2
                color: "#7a0071e3"
            }
        }
    }

    SequentialAnimation {
        objectName: "pulse"
        loops: Animation.Infinite
        running: screen.guidanceRunning

        ParallelAnimation {
            NumberAnimation {
                target: pulseRing
                property: "width"
                from: 38
                to: 62
                duration: 1540
                easing.type: Easing.OutQuad
            }
            NumberAnimation {
                target: pulseRing
                property: "opacity"
                from: 0.7
                to: 0
                duration: 1540
                easing.type: Easing.OutQuad
            }
        }
        PauseAnimation { duration: 660 }
    }

    NumberAnimation {
        objectName: "progressSweep"
        target: progressThumb
        property: "x"
        from: -progressThumb.width
        to: progressTrack.width
        duration: 1600
        easing.type: Easing.InOutSine
        loops: Animation.Infinite
        running: screen.guidanceRunning
    }
}
