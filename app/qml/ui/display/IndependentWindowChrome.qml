import QtQuick
import Tavrin_iPhone
import QtQuick.Controls.Basic

// The framed mode's title strip (pill, previous/next, the three dots) and address line.
Item {
    id: chrome

    required property var window
    required property var ui

    readonly property var layout: window.content
    readonly property bool dark: ui && ui.darkMode

    Item {
        id: titleBar

        objectName: "independentTitleBar"
        x: chrome.layout.title ? chrome.layout.title.x : 0
        y: 0
        width: chrome.layout.title ? chrome.layout.title.width : 0
        height: 20

        // The press is taken only when the system starts the move.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onPressed: mouse => { mouse.accepted = chrome.window.startSystemMove() }
        }

        Row {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Rectangle {
                objectName: "independentTitlePill"
                height: 15
                radius: 8
                width: pillText.implicitWidth + 16
                color: chrome.ui.blue
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: "独立窗口"
                    color: "white"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                }
            }

            Repeater {
                model: [{ name: "Prev", glyph: "‹", tip: "上一台设备", direction: -1 },
                        { name: "Next", glyph: "›", tip: "下一台设备", direction: 1 }]

                delegate: Rectangle {
                    id: switchButton

                    required property var modelData

                    objectName: "independentDeviceSwitch" + modelData.name
                    width: 18
                    height: 18
                    radius: 9
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    color: switchPointer.containsMouse ? chrome.ui.blue : (chrome.dark ? "#2b3d58" : "#d7eaff")
                    Behavior on color { ColorAnimation { duration: 130 } }

                    Text {
                        anchors.centerIn: parent
                        text: switchButton.modelData.glyph
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: switchPointer.containsMouse ? "white" : chrome.ui.blue
                        Behavior on color { ColorAnimation { duration: 130 } }
                    }

                    MouseArea {
                        id: switchPointer
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: chrome.window.switchDevice(switchButton.modelData.direction)
                    }

                    PlainToolTip {
                        visible: switchPointer.containsMouse
                        delay: 400
                        text: switchButton.modelData.tip
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Repeater {
                model: [{ glyph: "−", colour: "#febc2e", hover: "#ffca57", ink: "#995700", tip: "最小化" },
                        { glyph: "+", colour: "#28c840", hover: "#4edb62", ink: "#0a5c10", tip: "最大化" },
                        { glyph: "×", colour: "#ff5f57", hover: "#ff7d76", ink: "#7e0c08", tip: "关闭" }]

                delegate: Rectangle {
                    id: dot

                    required property var modelData
                    required property int index

                    objectName: "independentWindowDot" + index
                    width: 13
                    height: 13
                    radius: 6.5
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    border.width: 1
                    border.color: "#26000000"
                    color: dotPointer.containsMouse ? modelData.hover : modelData.colour
                    scale: dotPointer.pressed ? 0.9 : 1
                    Behavior on color { ColorAnimation { duration: 120 } }
                    Behavior on scale { NumberAnimation { duration: 100 } }

                    Text {
                        anchors.centerIn: parent
                        text: dot.modelData.glyph
                        font.pixelSize: 10
                        font.bold: true
                        color: dot.modelData.ink
                        opacity: dotPointer.containsMouse ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                    }

                    MouseArea {
                        id: dotPointer
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            const w = chrome.window
                            if (dot.index === 0)
                                w.showMinimized()
                            else if (dot.index === 1)
                                w.visibility === Window.Maximized ? w.showNormal() : w.showMaximized()
                            else
                                w.ui.windowManagement.closeWindow(w.deviceId)
                        }
                    }

                    PlainToolTip {
                        visible: dotPointer.containsMouse
                        delay: 400
                        text: dot.modelData.tip
                    }
                }
            }
        }
    }

    Item {
        objectName: "independentAddrBar"
        x: chrome.layout.address ? chrome.layout.address.x : 0
        y: chrome.layout.address ? chrome.layout.address.y : 0
        width: chrome.layout.address ? chrome.layout.address.width : 0
        height: 18

        Rectangle {
            id: idTag
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            height: 15
            radius: 8
            width: idText.implicitWidth + 12
            color: chrome.ui.blue

            Text {
                id: idText
                anchors.centerIn: parent
                text: chrome.window.hasDevice ? String(chrome.window.currentDevice.id) : ""
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }

        Rectangle {
            id: sourceTag
            anchors.left: idTag.right
            anchors.leftMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            height: 15
            radius: 8
            width: sourceText.implicitWidth + 12
            color: chrome.dark ? "#2b3d58" : "#d7eaff"

            Text {
                id: sourceText
                anchors.centerIn: parent
                text: chrome.window.hasDevice && chrome.window.currentDevice.source !== undefined ? String(chrome.window.currentDevice.source) : ""
                textFormat: Text.PlainText
                color: chrome.ui.blue
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }

        Text {
            objectName: "independentAddrName"
            anchors.left: sourceTag.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            text: chrome.window.hasDevice && chrome.window.currentDevice.name !== undefined ? String(chrome.window.currentDevice.name) : ""
            textFormat: Text.PlainText
            color: chrome.ui.muted
            font.pixelSize: 10
        }
    }
}
