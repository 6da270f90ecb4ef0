import QtQuick
import QtQuick.Controls.Basic

// The right end of the title bar: account button with its pop-up, theme button and the three
// window buttons (34 + 10 + 34 + 18 + 38 + 2 + 38 + 2 + 38 = 214 px).
Item {
    id: controls

    required property var ui
    required property var appWindow
    readonly property bool maximized: appWindow !== null && appWindow !== undefined
                                      && appWindow.visibility === Window.Maximized

    implicitWidth: 214
    implicitHeight: 44

    function toggleMaximized() {
        if (maximized)
            appWindow.showNormal()
        else
            appWindow.showMaximized()
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Rectangle {
            objectName: "accountButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            radius: 17
            border.width: 1
            border.color: controls.ui.darkMode ? "#435166" : "#e1e6ec"
            color: accountPointer.containsMouse ? (controls.ui.darkMode ? "#354155" : "#edf1f6") : "transparent"

            Rectangle {
                anchors.centerIn: parent
                width: 24
                height: 24
                radius: 12
                color: controls.ui.darkMode ? "#455166" : "#e9edf2"

                Image {
                    objectName: "accountIcon"
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    sourceSize.width: 28
                    sourceSize.height: 28
                    source: "qrc:/qt/qml/Tavrin_iPhone/assets/icons/header/"
                            + (controls.ui.darkMode ? "dark/" : "light/") + "user.svg"
                }
            }
            MouseArea {
                id: accountPointer
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (accountPopup.visible)
                        accountPopup.close()
                    else
                        accountPopup.open()
                }
            }
        }

        Item { width: 10; height: 1 }

        WindowControlButton {
            objectName: "themeButton"
            anchors.verticalCenter: parent.verticalCenter
            ui: controls.ui
            buttonWidth: 34
            iconSize: 16
            iconName: controls.ui.darkMode ? "moon" : "sun"
            onTriggered: controls.ui.settings.darkMode = !controls.ui.settings.darkMode
        }

        Item { width: 18; height: 1 }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            WindowControlButton {
                objectName: "minimizeButton"
                ui: controls.ui
                iconName: "minimize"
                onTriggered: controls.appWindow.showMinimized()
            }
            WindowControlButton {
                objectName: "maximizeButton"
                ui: controls.ui
                iconName: controls.maximized ? "restore" : "maximize"
                onTriggered: controls.toggleMaximized()
            }
            WindowControlButton {
                objectName: "closeButton"
                ui: controls.ui
                iconName: "close"
                destructive: true
                onTriggered: controls.appWindow.close()
            }
        }
    }

    Popup {
        id: accountPopup
        objectName: "accountPopup"
        x: -202
        y: 42
        width: 236
        height: 106
        padding: 14
        modal: false
        // Escape reaches a non-modal pop-up only while it holds the focus.
        focus: true
        // A press anywhere outside closes it, except on the account button: that press would
        // close it before the button's click opened it again, so the button closes it itself.
        closePolicy: accountPointer.containsMouse ? Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                                                  : Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle {
            radius: 11
            color: controls.ui.surface
            border.width: 1
            border.color: controls.ui.line
        }

        contentItem: Column {
            spacing: 8

            Text {
                text: "个人中心"
                color: controls.ui.ink
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                text: "未登录"
                color: controls.ui.muted
                font.pixelSize: 11
            }
            Text {
                text: "账号登录功能尚未接入"
                color: controls.ui.muted
                font.pixelSize: 11
            }
        }
    }
}
