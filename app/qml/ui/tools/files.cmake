# The tool panels of the workbench's panel host.
list(APPEND TAVRIN_QML_FILES
    ui/tools/AudioSettingsPanel.qml
    ui/tools/DeviceActionsPanel.qml
    ui/tools/ScreenshotDialog.qml
    ui/tools/WindowManagementPanel.qml
    ui/tools/WindowOptionRow.qml
    ui/tools/ActivePhonePicker.qml
    ui/tools/FieldCaption.qml
    ui/tools/KeyMappingPanel.qml
    ui/tools/KeyPointPicker.qml
    ui/tools/PercentField.qml
    ui/tools/MediaOutputPanel.qml
    ui/tools/OutputCard.qml
    ui/tools/SettingChoiceBox.qml
    ui/tools/LocalApiPanel.qml
)
list(APPEND TAVRIN_QML_RESOURCES
    ui/tools/PicturePoint.js
)
