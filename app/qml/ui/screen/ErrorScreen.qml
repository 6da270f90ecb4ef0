import QtQuick
import Tavrin_iPhone

// What covers a phone screen when its connection or stream broke: the badge, and in a viewport
// that scrolls on short previews an error icon, the title, the workflow steps, the failure detail
// and the invitation to retry. The phone screen's pointer area above turns clicks into a retry.
Rectangle {
    id: screen

    property string detail: ""
    property var steps: []
    // The scale the screen is shown at, for the texts drawn as pictures.
    property real renderScale: 1

    readonly property var safeSteps: Array.isArray(steps) ? steps : []

    radius: 9
    clip: true
    gradient: Gradient {
        GradientStop { position: 0; color: "#f9e9e6" }
        GradientStop { position: 1; color: "#f4ddda" }
    }

    PaintedBadge {
        objectName: "errorBadge"
        x: 8
        y: 5
        width: 47
        height: 19
        radius: 6
        renderScale: screen.renderScale
        color: "#85818a"
        text: "连接中断"
        textColor: "white"
        pixelSize: 9
        demiBold: true
    }

    Flickable {
        id: viewport
        objectName: "errorViewport"
        anchors.fill: parent
        anchors.topMargin: 34
        anchors.bottomMargin: 12
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, content.height)
        boundsBehavior: Flickable.StopAtBounds
        // Not interactive when everything fits: wheel events then pass on to the device wall.
        interactive: contentHeight > height

        Column {
            id: content
            objectName: "errorContent"
            width: Math.max(0, Math.min(280, viewport.width))
            x: (viewport.width - width) / 2
            y: Math.max(0, (viewport.height - height) / 2)
            spacing: 10

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 42
                height: 42
                radius: 21
                color: "#f6cbc7"

                Image {
                    anchors.centerIn: parent
                    width: 17
                    height: 17
                    source: "../../assets/icons/screen/error.svg"
                }
            }

            Text {
                objectName: "errorTitle"
                width: content.width
                horizontalAlignment: Text.AlignHCenter
                text: "无法显示内容"
                color: "#5a2420"
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }

            WorkflowStatusBar {
                objectName: "errorWorkflow"
                renderScale: screen.renderScale
                width: content.width
                height: implicitHeight
                visible: screen.safeSteps.length > 0
                steps: screen.safeSteps
                centered: true
                message: ""
            }

            Text {
                objectName: "errorDetail"
                width: content.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                // The detail is a failure text of the core or the bridge: never markup.
                textFormat: Text.PlainText
                text: screen.detail !== "" ? screen.detail : "投屏流已中断，请重新尝试连接。"
                color: "#8a4a44"
                font.pixelSize: 10
                lineHeight: 1.2
            }

            Text {
                objectName: "errorRetry"
                width: content.width
                horizontalAlignment: Text.AlignHCenter
                text: "点击重试"
                color: "#bd4540"
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
    }
}
