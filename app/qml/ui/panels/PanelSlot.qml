import QtQuick

// The place of one hosted panel in the panel host: it fills the host, is shown exactly while the
// open key is its own, and centres its panel. It takes no clicks itself, so a click beside the
// panel reaches the veil below.
Item {
    id: slot

    required property string key
    required property string currentKey

    anchors.fill: parent
    visible: key !== "" && key === currentKey
}
