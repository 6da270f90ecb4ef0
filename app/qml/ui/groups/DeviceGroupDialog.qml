import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavrin_iPhone

// The panel of the key "group": creates, renames and deletes the user's device groups and marks
// the ticked phones with one. Groups only sort the device wall; everything lasting lives in the
// group store and the device model, the dialog keeps only what it shows.
Rectangle {
    id: dialog

    required property var ui

    property string targetGroup: ""
    property var checkedIds: ({})
    property string message: ""
    property string editMode: ""
    property bool pendingDelete: false
    readonly property int checkedCount: {
        let count = 0
        for (const id in checkedIds) {
            if (checkedIds[id] === true)
                ++count
        }
        return count
    }
    readonly property var groupOptions: {
        const names = ui.groups ? ui.groups.names : []
        const options = []
        for (let i = 0; i < names.length; ++i)
            options.push({ text: String(names[i]), value: String(names[i]) })
        return options
    }
    // The application's input method, as a plain value: its type information lacks `commit`.
    readonly property var inputMethod: Qt.inputMethod
    readonly property var deviceList: ui.devices && ui.devices.devices ? ui.devices.devices : []

    width: parent ? Math.min(580, parent.width - 36) : 580
    height: parent ? Math.min(504, parent.height - 36) : 504
    radius: 16
    color: ui.surface
    border.width: 1
    border.color: ui.line

    // An armed delete belongs to the group it was armed on: whatever else becomes the target (a
    // group just made, a new name, another pick) has to be armed afresh.
    onTargetGroupChanged: pendingDelete = false

    onVisibleChanged: {
        if (visible)
            resetTurn.start()
    }

    // "The next turn of the event loop": what was signalled in this turn has settled by then.
    Timer { id: resetTurn; interval: 0; onTriggered: dialog.reset() }
    Timer { id: pickerTurn; interval: 0; onTriggered: groupPicker.currentIndex = groupPicker.indexOfValue(dialog.targetGroup) }
    Timer { id: finishTurn; interval: 0; onTriggered: dialog.finishEdit() }

    function reset() {
        const names = ui.groups ? ui.groups.names : []
        targetGroup = names.length > 0 ? String(names[0]) : ""
        groupPicker.currentIndex = groupPicker.indexOfValue(targetGroup)
        const ticked = {}
        const selected = ui.devices ? ui.devices.selectedIds : []
        for (let i = 0; i < selected.length; ++i)
            ticked[String(selected[i])] = true
        checkedIds = ticked
        editMode = ""
        pendingDelete = false
        message = ""
    }

    function checkedDeviceIds() {
        const ids = []
        for (const id in checkedIds) {
            if (checkedIds[id] === true)
                ids.push(id)
        }
        return ids
    }

    function toggle(id) {
        const next = Object.assign({}, checkedIds)
        next[id] = !(next[id] === true)
        checkedIds = next
    }

    function selectGroup(name) {
        targetGroup = name
        pickerTurn.start()
    }

    function assign(group) {
        const result = String(ui.groups.assign(checkedDeviceIds(), group) || "")
        if (result !== "")
            message = result
        else if (group === "未分组")
            message = "已取消分组标记。"
        else
            message = "已标记到\u201c" + group + "\u201d。"
    }

    function startEdit(mode) {
        editMode = mode
        groupNameField.text = mode === "rename" ? targetGroup : ""
        editError.text = ""
        groupNameField.forceActiveFocus()
    }

    function saveEdit() {
        // What the input method is still composing belongs to the name.
        inputMethod.commit()
        finishTurn.start()
    }

    function finishEdit() {
        const newName = String(groupNameField.text).trim()
        const oldName = targetGroup
        const filteredOnOld = ui.devices.groupFilter === oldName
        const result = String((editMode === "create" ? ui.groups.create(newName) : ui.groups.rename(oldName, newName)) || "")
        if (result !== "") {
            editError.text = result
            return
        }
        if (editMode === "rename" && filteredOnOld)
            ui.devices.groupFilter = newName
        editMode = ""
        selectGroup(newName)
        message = "分组已保存到本地配置。"
    }

    function pressDelete() {
        if (!pendingDelete) {
            pendingDelete = true
            message = "再次点击确认删除；设备会保留在\u201c全部设备\u201d。"
            return
        }
        const deleted = targetGroup
        const result = String(ui.groups.remove(deleted) || "")
        message = result
        pendingDelete = false
        if (result !== "")
            return
        if (ui.devices.groupFilter === deleted)
            ui.devices.groupFilter = "全部设备"
        const names = ui.groups.names
        selectGroup(names.length > 0 ? String(names[0]) : "")
        message = "分组已删除，设备未删除。"
    }

    // Clicks inside the dialog never reach the host's veil.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    text: "设备分组"
                    color: dialog.ui.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: "普通分组仅管理设备，不改变手机连接状态。"
                    color: dialog.ui.muted
                    font.pixelSize: 11
                }
            }
            UiButton {
                objectName: "groupDialogClose"
                ui: dialog.ui
                label: "\u2715"
                implicitWidth: 32
                Layout.alignment: Qt.AlignTop
                onTriggered: dialog.ui.panels.close()
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: dialog.ui.line }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            Layout.bottomMargin: 12
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    Text { text: "目标分组"; color: dialog.ui.muted; font.pixelSize: 12 }
                    ProfileComboBox {
                        id: groupPicker
                        objectName: "groupPicker"
                        ui: dialog.ui
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        model: dialog.groupOptions
                        textRole: "text"
                        valueRole: "value"
                        displayText: currentIndex >= 0 && currentIndex < dialog.groupOptions.length
                                     ? dialog.groupOptions[currentIndex].text : "请先新建分组"
                        onActivated: index => {
                            dialog.targetGroup = dialog.groupOptions[index].value
                            dialog.pendingDelete = false
                        }
                        // A list rebuilt with the same names keeps its entry; the picker knows
                        // the new entries' values only after this turn.
                        onModelChanged: pickerTurn.start()
                    }
                }

                ColumnLayout {
                    spacing: 7
                    Layout.alignment: Qt.AlignBottom
                    Text { text: "分组管理"; color: dialog.ui.muted; font.pixelSize: 12 }
                    Row {
                        spacing: 5
                        UiButton {
                            objectName: "groupCreate"
                            ui: dialog.ui
                            label: "新建"
                            onTriggered: dialog.startEdit("create")
                        }
                        UiButton {
                            objectName: "groupRename"
                            ui: dialog.ui
                            label: "重命名"
                            enabled: dialog.targetGroup !== ""
                            opacity: enabled ? 1 : 0.5
                            onTriggered: dialog.startEdit("rename")
                        }
                        UiButton {
                            objectName: "groupDelete"
                            ui: dialog.ui
                            label: dialog.pendingDelete ? "确认删除" : "删除分组"
                            enabled: dialog.targetGroup !== ""
                            opacity: enabled ? 1 : 0.5
                            onTriggered: dialog.pressDelete()
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 10
                color: dialog.ui.surface
                border.width: 1
                border.color: dialog.ui.line

                Text {
                    objectName: "groupDevicesEmpty"
                    anchors.centerIn: parent
                    visible: dialog.deviceList.length === 0
                    text: "暂无已连接设备；可以先新建分组。"
                    color: dialog.ui.muted
                    font.pixelSize: 12
                }

                ListView {
                    id: rows
                    objectName: "groupDeviceRows"
                    anchors.fill: parent
                    anchors.margins: 1
                    visible: dialog.deviceList.length > 0
                    clip: true
                    model: dialog.deviceList
                    ScrollBar.vertical: ScrollBar { }
                    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOff }

                    delegate: Item {
                        id: row

                        required property var modelData
                        readonly property string deviceId: String(modelData.id)
                        readonly property bool ticked: dialog.checkedIds[deviceId] === true

                        objectName: "groupDeviceRow_" + deviceId
                        width: rows.width
                        height: 37

                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: dialog.ui.line
                        }
                        Rectangle {
                            objectName: "groupTick"
                            x: 13
                            anchors.verticalCenter: parent.verticalCenter
                            width: 13
                            height: 13
                            radius: 2
                            color: row.ticked ? dialog.ui.blue : "transparent"
                            border.width: 1
                            border.color: row.ticked ? dialog.ui.blue : dialog.ui.muted
                            Text {
                                anchors.centerIn: parent
                                visible: row.ticked
                                text: "\u2713"
                                color: "white"
                                font.pixelSize: 10
                            }
                        }
                        Text {
                            objectName: "groupRowName"
                            x: 34
                            width: row.width - 170
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.deviceId + " · " + String(row.modelData.name || "")
                            textFormat: Text.PlainText
                            color: dialog.ui.muted
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "groupRowMembership"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: (String(row.modelData.group) === dialog.targetGroup ? "已在本组" : "未加入")
                                  + " · " + String(row.modelData.source || "")
                            textFormat: Text.PlainText
                            color: dialog.ui.muted
                            font.pixelSize: 10
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.toggle(row.deviceId)
                        }
                    }
                }
            }

            Text {
                objectName: "groupMessage"
                Layout.fillWidth: true
                visible: dialog.message !== ""
                text: dialog.message
                textFormat: Text.PlainText
                color: dialog.ui.muted
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: dialog.ui.line }

        Row {
            Layout.alignment: Qt.AlignRight
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 5
            UiButton {
                objectName: "groupUnmark"
                ui: dialog.ui
                label: "取消标记"
                enabled: dialog.checkedCount > 0
                opacity: enabled ? 1 : 0.5
                onTriggered: dialog.assign("未分组")
            }
            UiButton {
                objectName: "groupMark"
                ui: dialog.ui
                label: "标记到分组"
                primary: true
                enabled: dialog.checkedCount > 0 && dialog.targetGroup !== ""
                opacity: enabled ? 1 : 0.5
                onTriggered: dialog.assign(dialog.targetGroup)
            }
        }
    }

    // The editor: over everything, taking every click, while `editMode` is set.
    Rectangle {
        objectName: "groupEditor"
        anchors.fill: parent
        radius: 16
        color: "#720e1829"
        visible: dialog.editMode !== ""

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(390, dialog.width - 30)
            height: 190
            radius: 12
            color: dialog.ui.surface
            border.width: 1
            border.color: dialog.ui.line

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 9

                Text {
                    objectName: "groupEditorTitle"
                    text: dialog.editMode === "create" ? "新建分组" : "重命名分组"
                    color: dialog.ui.ink
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text { text: "分组名称"; color: dialog.ui.muted; font.pixelSize: 12 }
                WholeCharacterField {
                    id: groupNameField
                    objectName: "groupNameField"
                    ui: dialog.ui
                    limit: 24
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    onAccepted: dialog.saveEdit()
                }
                Text {
                    id: editError
                    objectName: "editError"
                    Layout.fillWidth: true
                    visible: text !== ""
                    textFormat: Text.PlainText
                    color: "#c44b42"
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                }
                Item { Layout.fillHeight: true }
                Row {
                    Layout.alignment: Qt.AlignRight
                    spacing: 5
                    UiButton {
                        objectName: "groupEditCancel"
                        ui: dialog.ui
                        label: "取消"
                        onTriggered: dialog.editMode = ""
                    }
                    UiButton {
                        objectName: "groupEditSave"
                        ui: dialog.ui
                        label: "保存分组"
                        primary: true
                        onTriggered: dialog.saveEdit()
                    }
                }
            }
        }
    }
}
