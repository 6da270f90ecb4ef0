# The tool panels of the workbench's panel host.
list(APPEND TAVRIN_QML_FILES
    ui/tools/AudioSettingsPanel.qml
    ui/tools/DeviceActionsPanel.qml
    ui/tools/ScreenshotDialog.qml
    ui/tools/WindowManagementPanel.qml
    ui/tools/WindowOptionRow.qml
)
