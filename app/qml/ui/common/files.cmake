# The theme context and the shared widgets of every panel and dialog.
list(APPEND TAVRIN_QML_FILES
    ui/common/UiContext.qml
    ui/common/UiButton.qml
    ui/common/UiSwitch.qml
    ui/common/UiComboBox.qml
    ui/common/SectionLabel.qml
    ui/common/PanelHeader.qml
    ui/common/PanelFooter.qml
    ui/common/PlainToolTip.qml
    ui/common/PlainItemDelegate.qml
    ui/common/DialogHead.qml
    ui/common/DialogFoot.qml
    ui/common/WholeCharacterField.qml
)
list(APPEND TAVRIN_QML_RESOURCES
    ui/common/TextLimits.js
)
