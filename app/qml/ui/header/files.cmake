# The workbench's own title bar.
list(APPEND TAVRIN_QML_FILES
    ui/header/AppHeader.qml
    ui/header/TitlebarControls.qml
    ui/header/WindowControlButton.qml
)
