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

            // The error icon in its disc and the title, drawn as one picture.
            PaintedTextBlock {
                objectName: "errorHeading"
                width: content.width
                height: contentHeight
                renderScale: screen.renderScale
                spacing: content.spacing
                readonly property string title: parts[1].text
                parts: [
                    { disc: 42, color: "#f6cbc7", icon: Qt.resolvedUrl("../../assets/icons/screen/error.svg"), iconSize: 17 },
                    { text: "无法显示内容", pixelSize: 11, demiBold: true, color: "#5a2420" }
                ]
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

            // The failure detail (a text of the core or the bridge: shown literally, never read as
            // markup) and the invitation to retry, drawn as one picture.
            PaintedTextBlock {
                objectName: "errorNotes"
                width: content.width
                height: contentHeight
                renderScale: screen.renderScale
                spacing: content.spacing
                readonly property string detail: parts[0].text
                readonly property string retry: parts[1].text
                parts: [
                    { text: screen.detail !== "" ? screen.detail : "投屏流已中断，请重新尝试连接。",
                      pixelSize: 10, color: "#8a4a44", lineHeight: 1.2 },
                    { text: "点击重试", pixelSize: 10, demiBold: true, color: "#bd4540" }
                ]
            }
        }
    }

    // The badge, heading, steps and notes above are drawn here as one picture.
    PictureGroup {
        objectName: "errorPicture"
        anchors.fill: parent
        z: 1
        source: screen
        renderScale: screen.renderScale
    }
}
