import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "mapping": the editor of the active phone's keyboard-to-touch mappings.
// The controller checks every save, delete and test and says why in its status; the fields'
// validators only filter typing, so a number that could still become valid (150 in a percent
// field) stays and is sent as typed. The editor resets each time the panel shows and whenever the
// active phone changes while it is shown; the controller's key form may differ from what was
// typed ("j" is kept as "J"), so the editing key is compared exactly, as typed.
Rectangle {
    id: panel

    required property var ui

    readonly property var keys: ui.keyMappings
    readonly property var actionChoices: [{ text: "点击", value: "tap" }, { text: "双击", value: "double" },
                                          { text: "长按", value: "long" }, { text: "滑动", value: "swipe" },
                                          { text: "按住直到松开", value: "hold" }]
    readonly property string deviceId: keys ? String(keys.deviceId) : ""
    readonly property var mappings: keys && keys.mappings ? keys.mappings : []
    readonly property bool mappingOn: keys ? keys.enabled === true : false
    readonly property var versions: ui.projection && ui.projection.frameVersions ? ui.projection.frameVersions : ({})
    readonly property bool livePicture: deviceId !== "" && Number(versions[deviceId] || 0) !== 0
    // The key of the mapping being edited, as typed; empty for a new one.
    property string editingKey: ""
    // The phone the editor was last reset for.
    property string loadedDevice: ""

    width: parent ? Math.min(720, parent.width - 48) : 720
    height: parent ? Math.min(610, parent.height - 48) : 610
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line
    // The card takes the keyboard when mapping is switched on, so keys then play mappings
    // instead of typing into a field.
    activeFocusOnTab: true

    function actionIndex(value) {
        for (let i = 0; i < actionChoices.length; ++i) {
            if (actionChoices[i].value === value)
                return i
        }
        return 0
    }

    function fieldText(mapping, name, fallback) {
        const value = mapping[name]
        return value === undefined || value === null || value === "" ? String(fallback) : String(value)
    }

    function load(mapping) {
        editingKey = mapping.key !== undefined ? String(mapping.key) : ""
        nameField.text = mapping.name !== undefined ? String(mapping.name) : ""
        keyField.text = mapping.key !== undefined ? String(mapping.key) : ""
        actionBox.currentIndex = actionIndex(mapping.action !== undefined ? String(mapping.action) : "tap")
        const duration = Number(mapping.duration)
        durationField.text = mapping.duration === undefined || duration === 0 ? "120" : String(mapping.duration)
        xField.text = fieldText(mapping, "x", 50)
        yField.text = fieldText(mapping, "y", 50)
        x2Field.text = fieldText(mapping, "x2", 70)
        y2Field.text = fieldText(mapping, "y2", 50)
    }

    function reset() {
        loadedDevice = deviceId
        load(mappings.length > 0 ? mappings[0] : { name: "点击", key: "J", action: "tap" })
    }

    // An empty field reads as 0, which the controller then refuses where 0 is out of range.
    function numberOf(field) {
        return field.text === "" ? 0 : parseInt(field.text, 10)
    }

    function save() {
        const request = {
            originalKey: editingKey,
            name: nameField.text,
            key: keyField.text,
            action: actionChoices[Math.max(0, actionBox.currentIndex)].value,
            duration: numberOf(durationField),
            x: numberOf(xField),
            y: numberOf(yField),
            x2: numberOf(x2Field),
            y2: numberOf(y2Field)
        }
        if (keys.saveMapping(request))
            editingKey = keyField.text
    }

    onVisibleChanged: {
        if (visible)
            reset()
    }
    Component.onCompleted: {
        if (visible)
            reset()
    }

    Connections {
        target: panel.keys
        function onChanged() {
            if (panel.visible && panel.deviceId !== panel.loadedDevice)
                panel.reset()
        }
    }

    // Clicks inside the panel never reach the host's veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PanelHeader {
            ui: panel.ui
            title: "键位映射"
            subtitle: "配置当前手机的按键与手势；与同步群控分开。"
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 18
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 9
                Text { text: "目标设备 · 1 台"; color: panel.ui.ink; font.pixelSize: 12; font.weight: Font.DemiBold }
                Rectangle {
                    Layout.preferredWidth: 42
                    Layout.preferredHeight: 24
                    radius: 7
                    color: panel.ui.surface2
                    border.width: 1
                    border.color: panel.ui.line
                    Text {
                        objectName: "mappingActiveId"
                        anchors.centerIn: parent
                        text: panel.ui.devices && String(panel.ui.devices.activeId) !== "" ? String(panel.ui.devices.activeId) : "—"
                        textFormat: Text.PlainText
                        color: panel.ui.ink
                        font.pixelSize: 10
                    }
                }
                ActivePhonePicker {
                    objectName: "mappingPhonePicker"
                    ui: panel.ui
                    Layout.fillWidth: true
                    currentId: panel.deviceId
                    firstWhenUnmatched: true
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 14

                ColumnLayout {
                    Layout.preferredWidth: 190
                    Layout.maximumWidth: 190
                    Layout.fillHeight: true
                    spacing: 8

                    SectionLabel { ui: panel.ui; text: "已保存映射" }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: 150
                        radius: 9
                        color: panel.ui.surface2
                        border.width: 1
                        border.color: panel.ui.line

                        ListView {
                            id: list
                            objectName: "mappingList"
                            anchors.fill: parent
                            anchors.margins: 5
                            clip: true
                            spacing: 3
                            model: panel.mappings
                            boundsBehavior: Flickable.StopAtBounds
                            delegate: Rectangle {
                                id: row
                                required property var modelData
                                readonly property bool current: String(modelData.key) === panel.editingKey
                                objectName: "mappingRow_" + String(modelData.key)
                                width: ListView.view.width
                                height: 36
                                radius: 7
                                color: current ? (panel.ui.darkMode ? "#29466a" : "#e5f0ff") : "transparent"
                                border.width: current ? 1 : 0
                                border.color: panel.ui.blue
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 9
                                    anchors.rightMargin: 6
                                    text: String(row.modelData.key) + " · " + String(row.modelData.name)
                                    textFormat: Text.PlainText
                                    color: panel.ui.ink
                                    font.pixelSize: 10
                                    elide: Text.ElideRight
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: panel.load(row.modelData)
                                }
                            }
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: panel.mappings.length === 0
                            text: "暂无映射"
                            color: panel.ui.muted
                            font.pixelSize: 10
                        }
                    }
                    UiButton {
                        objectName: "mappingNew"
                        ui: panel.ui
                        Layout.fillWidth: true
                        label: "新增映射"
                        onTriggered: panel.load({ name: "", key: "", action: "tap" })
                    }
                }

                Rectangle { Layout.preferredWidth: 1; Layout.fillHeight: true; color: panel.ui.line }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 10

                    Text {
                        objectName: "mappingHeading"
                        text: panel.editingKey !== "" ? "编辑映射" : "新建映射"
                        color: panel.ui.ink
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 10
                        rowSpacing: 9
                        flow: GridLayout.TopToBottom
                        rows: 4

                        FieldCaption { ui: panel.ui; Layout.preferredWidth: 1; Layout.fillWidth: true; text: "映射名称" }
                        WholeCharacterField {
                            id: nameField
                            objectName: "mappingName"
                            ui: panel.ui
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            font.pixelSize: 11
                            text: "点击"
                        }
                        FieldCaption { ui: panel.ui; Layout.preferredWidth: 1; Layout.fillWidth: true; text: "动作" }
                        UiComboBox {
                            id: actionBox
                            objectName: "mappingAction"
                            ui: panel.ui
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            model: panel.actionChoices
                            textRole: "text"
                            valueRole: "value"
                            currentIndex: 0
                        }
                        FieldCaption { ui: panel.ui; Layout.preferredWidth: 1; Layout.fillWidth: true; text: "触发按键" }
                        WholeCharacterField {
                            id: keyField
                            objectName: "mappingKey"
                            ui: panel.ui
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            font.pixelSize: 11
                            limit: 20
                            text: "J"
                        }
                        FieldCaption { ui: panel.ui; Layout.preferredWidth: 1; Layout.fillWidth: true; text: "持续时间（毫秒）" }
                        WholeCharacterField {
                            id: durationField
                            objectName: "mappingDuration"
                            ui: panel.ui
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            font.pixelSize: 11
                            validator: IntValidator { bottom: 1; top: 10000 }
                            text: "120"
                        }
                    }

                    SectionLabel { ui: panel.ui; text: "触控位置（%）" }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 8
                        columnSpacing: 8
                        rowSpacing: 7

                        Text { text: "起点X"; color: panel.ui.muted; font.pixelSize: 9 }
                        PercentField { id: xField; objectName: "mappingX"; ui: panel.ui; text: "50" }
                        Text { text: "起点Y"; color: panel.ui.muted; font.pixelSize: 9 }
                        PercentField { id: yField; objectName: "mappingY"; ui: panel.ui; text: "50" }
                        Text { text: "终点X"; color: panel.ui.muted; font.pixelSize: 9 }
                        PercentField { id: x2Field; objectName: "mappingX2"; ui: panel.ui; text: "70" }
                        Text { text: "终点Y"; color: panel.ui.muted; font.pixelSize: 9 }
                        PercentField { id: y2Field; objectName: "mappingY2"; ui: panel.ui; text: "50" }
                    }

                    RowLayout {
                        spacing: 8
                        UiButton {
                            objectName: "mappingPick"
                            ui: panel.ui
                            label: "在画面上选点"
                            enabled: panel.livePicture
                            opacity: enabled ? 1 : 0.45
                            onTriggered: pointPicker.open()
                        }
                        UiButton {
                            objectName: "mappingToggle"
                            ui: panel.ui
                            label: panel.mappingOn ? "停用键位映射" : "启用键位映射"
                            active: panel.mappingOn
                            onTriggered: {
                                panel.keys.enabled = !panel.mappingOn
                                panel.forceActiveFocus()
                            }
                        }
                        UiButton {
                            objectName: "mappingTest"
                            ui: panel.ui
                            label: "测试映射"
                            onTriggered: panel.keys.executeKey(keyField.text)
                        }
                    }
                    Item { Layout.fillHeight: true }
                    Text {
                        objectName: "mappingHint"
                        Layout.fillWidth: true
                        text: panel.keys && String(panel.keys.status || "") !== "" ? String(panel.keys.status)
                                                                                 : "仅在目标设备已连接 USB 控制时执行。配置写入本机设置文件。"
                        textFormat: Text.PlainText
                        color: panel.ui.blue
                        font.pixelSize: 10
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }

        PanelFooter {
            ui: panel.ui
            UiButton {
                objectName: "mappingDelete"
                ui: panel.ui
                label: "删除选中映射"
                textSize: 12
                enabled: panel.editingKey !== ""
                opacity: enabled ? 1 : 0.45
                onTriggered: {
                    panel.keys.deleteMapping(panel.editingKey)
                    panel.editingKey = ""
                }
            }
            UiButton {
                objectName: "mappingSave"
                ui: panel.ui
                label: "保存映射"
                primary: true
                textSize: 12
                onTriggered: panel.save()
            }
        }
    }

    KeyPointPicker {
        id: pointPicker
        objectName: "mappingPointPicker"
        ui: panel.ui
        deviceId: panel.deviceId
        swipe: actionBox.currentIndex >= 0 && panel.actionChoices[actionBox.currentIndex].value === "swipe"
        onStartPicked: (x, y) => { xField.text = String(x); yField.text = String(y) }
        onEndPicked: (x, y) => { x2Field.text = String(x); y2Field.text = String(y) }
    }
}
