# The main toolbar above the device wall.
list(APPEND TAVRIN_QML_FILES
    ui/toolbar/MainToolbar.qml
    ui/toolbar/ToolbarToolButton.qml
)
