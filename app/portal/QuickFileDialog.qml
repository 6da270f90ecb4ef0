import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs

// The file and folder dialogs of a desktop without a file chooser portal: Qt Quick's own dialogs
// in a modal window of their own, so they do not depend on the size or content of the window
// that asked. The C++ side shows the window, opens the dialog and waits for one of the signals.
Window {
    id: window

    // "save" asks for a file to write, "folder" for a folder.
    required property string mode
    property url folder
    property url file
    property var nameFilters: []
    // The label of the button that accepts the open dialog.
    readonly property string acceptLabel: mode === "folder" ? folderDialog.acceptLabel : fileDialog.acceptLabel

    signal answered(url chosen)
    signal cancelled()
    signal replaceAnswered(bool replace)

    // The dialog's own size: it fills the window.
    width: 600
    height: 400
    modality: Qt.ApplicationModal

    function openDialog() {
        // Set each time: the dialog moves its own folder while the operator browses.
        if (mode === "folder") {
            folderDialog.currentFolder = folder
            folderDialog.open()
        } else {
            fileDialog.currentFolder = folder
            fileDialog.selectedFile = file
            fileDialog.open()
        }
    }

    function askReplace(name) {
        replaceDialog.text = qsTr("“%1”已存在。要替换它吗？").arg(name)
        replaceDialog.open()
    }

    onClosing: cancelled()

    FileDialog {
        id: fileDialog
        title: window.title
        fileMode: FileDialog.SaveFile
        options: FileDialog.DontUseNativeDialog
        acceptLabel: qsTr("保存")
        rejectLabel: qsTr("取消")
        nameFilters: window.nameFilters
        onAccepted: window.answered(selectedFile)
        onRejected: window.cancelled()
    }

    FolderDialog {
        id: folderDialog
        title: window.title
        options: FolderDialog.DontUseNativeDialog
        acceptLabel: qsTr("选择文件夹")
        rejectLabel: qsTr("取消")
        onAccepted: window.answered(selectedFolder)
        onRejected: window.cancelled()
    }

    // Asked before a file is replaced; the keyboard starts on "否", so a stray key keeps the file.
    Dialog {
        id: replaceDialog
        property alias text: replaceText.text
        title: window.title
        anchors.centerIn: parent
        // A width of its own: the basic style's implicit width of a dialog with buttons loops.
        width: 420
        modal: true
        standardButtons: Dialog.Yes | Dialog.No
        Label {
            id: replaceText
        }
        Component.onCompleted: {
            standardButton(Dialog.Yes).text = qsTr("是")
            standardButton(Dialog.No).text = qsTr("否")
        }
        onOpened: standardButton(Dialog.No).forceActiveFocus()
        onAccepted: window.replaceAnswered(true)
        onRejected: window.replaceAnswered(false)
    }
}
