import QtQuick

// What the workbench shows for the key filter: the device wall (no keyboard target), the
// screens of phones 001 and 002 (each naming its phone), and a text field and a text area.
// Each plain item counts the key events that reach it.
Window {
    width: 480
    height: 320
    visible: true
    color: "#151b29"

    Rectangle {
        objectName: "wall"
        focus: true
        width: 140; height: 140
        color: activeFocus ? "#29466a" : "#222a3a"
        property int presses: 0
        property int releases: 0
        Keys.onPressed: presses++
        Keys.onReleased: releases++
    }
    Rectangle {
        objectName: "phone001"
        x: 160; width: 140; height: 140
        color: activeFocus ? "#28b45a" : "#222a3a"
        property string keyboardTargetId: "001"
        property int presses: 0
        property int releases: 0
        Keys.onPressed: presses++
        Keys.onReleased: releases++
    }
    Rectangle {
        objectName: "phone002"
        x: 320; width: 140; height: 140
        color: activeFocus ? "#28b45a" : "#222a3a"
        property string keyboardTargetId: "002"
        property int presses: 0
        property int releases: 0
        Keys.onPressed: presses++
        Keys.onReleased: releases++
    }
    TextInput {
        objectName: "field"
        y: 160; width: 200; height: 24
        color: "#f3f6fb"
    }
    TextEdit {
        objectName: "area"
        y: 200; width: 200; height: 60
        color: "#f3f6fb"
    }
}
