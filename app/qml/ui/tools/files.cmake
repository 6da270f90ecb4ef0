# The tool panels of the workbench's panel host.
list(APPEND TAVRIN_QML_FILES
    ui/tools/AudioSettingsPanel.qml
)
