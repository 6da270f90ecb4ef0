import QtQuick
import Tavrin_iPhone
import QtQuick.Controls.Basic

// The four display settings of the workbench as sliders: the size of the independent windows and
// of the wall's phone screens, and a quality level for each. A slider writes its setting at every
// new step, so the windows and the wall follow while the handle is dragged.
Column {
    id: block

    required property var ui

    readonly property var qualityNames: ["流畅 480P", "高清 720P", "超清 1080P", "蓝光 1280P", "极清 1980P", "原画"]
    readonly property var settings: ui ? ui.settings : null
    readonly property var devices: ui ? ui.devices : null
    readonly property int previewRotation: {
        const rotations = devices ? devices.previewRotations : undefined
        const id = devices ? String(devices.activeId) : ""
        const value = rotations && id !== "" && rotations[id] !== undefined ? Number(rotations[id]) : 0
        return isFinite(value) ? value : 0
    }

    width: parent ? parent.width : implicitWidth
    spacing: 10

    // Half up: 280 × 9/16 = 157.5 reads 158.
    function roundHalfUp(value) {
        return Math.floor(value + 0.5)
    }

    function qualityName(level) {
        const index = Math.round(Number(level))
        return index >= 0 && index < qualityNames.length ? qualityNames[index] : ""
    }

    function valueLabel(kind, value, rotation) {
        if (kind === 0)
            return value + "×" + roundHalfUp(value * 9 / 16)
        if (kind === 1) {
            const width = roundHalfUp(200 * value / 480)
            const height = roundHalfUp(434 * value / 480)
            const turned = rotation === 90 || rotation === 270
            return turned ? height + "×" + width : width + "×" + height
        }
        return qualityName(value)
    }

    function settingValue(kind) {
        if (!settings)
            return 0
        switch (kind) {
        case 0: return settings.independentSize
        case 1: return settings.groupSize
        case 2: return settings.independentQuality
        default: return settings.groupQuality
        }
    }

    function write(kind, value) {
        if (!settings)
            return
        const whole = Math.round(value)
        switch (kind) {
        case 0: settings.independentSize = whole; break
        case 1: settings.groupSize = whole; break
        case 2: settings.independentQuality = whole; break
        default: settings.groupQuality = whole; break
        }
    }

    SectionLabel {
        ui: block.ui
        text: "投屏显示参数"
    }

    Rectangle {
        objectName: "displayParametersPanel"
        width: block.width
        height: 170
        radius: 12
        color: block.ui && block.ui.darkMode ? block.ui.surface : "#fafbfd"
        border.color: block.ui && block.ui.darkMode ? block.ui.line : "#e4e8ee"

        Column {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 9

            Repeater {
                model: [
                    { kind: 0, title: "独立窗口大小", from: 240, to: 1280, step: 40 },
                    { kind: 1, title: "群控窗口大小", from: 240, to: 1280, step: 40 },
                    { kind: 2, title: "独立窗口画质", from: 0, to: 5, step: 1 },
                    { kind: 3, title: "群控窗口画质", from: 0, to: 5, step: 1 }
                ]

                delegate: Column {
                    id: row

                    required property var modelData
                    readonly property int kind: modelData.kind
                    readonly property real value: block.settingValue(kind)

                    objectName: "displayParameter" + kind
                    width: parent ? parent.width : 0
                    spacing: 5

                    Item {
                        width: row.width
                        height: 16

                        Text {
                            objectName: "displayParameterTitle"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.title
                            color: block.ui ? block.ui.muted : "#687789"
                            font.pixelSize: 12
                            font.weight: 450
                        }

                        Text {
                            objectName: "displayParameterValue"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: block.valueLabel(row.kind, row.value, block.previewRotation)
                            textFormat: Text.PlainText
                            color: block.ui ? block.ui.blue : "#0071e3"
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }

                    Slider {
                        id: slider

                        objectName: "displayParameterSlider"
                        width: row.width
                        height: 10
                        padding: 0
                        from: row.modelData.from
                        to: row.modelData.to
                        stepSize: row.modelData.step
                        snapMode: Slider.SnapAlways
                        value: row.value
                        onMoved: block.write(row.kind, value)

                        background: Rectangle {
                            x: 0
                            y: (slider.height - height) / 2
                            width: slider.width
                            height: 4
                            radius: 2
                            color: block.ui && block.ui.darkMode ? "#546071" : "#cdd0d5"

                            Rectangle {
                                width: slider.visualPosition * parent.width
                                height: parent.height
                                radius: 2
                                color: block.ui ? block.ui.blue : "#0071e3"
                            }
                        }

                        handle: Item {
                            x: slider.visualPosition * (slider.width - width)
                            y: (slider.height - height) / 2
                            width: 15
                            height: 15

                            Rectangle {
                                anchors.centerIn: parent
                                anchors.verticalCenterOffset: 1
                                width: 18
                                height: 18
                                radius: 9
                                color: "#17000000"
                            }

                            Rectangle {
                                anchors.fill: parent
                                radius: 7.5
                                color: "#ffffff"
                                border.width: 1
                                border.color: "#d6d6d6"
                            }
                        }
                    }
                }
            }
        }
    }
}
