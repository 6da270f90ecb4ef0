# The status bar under the device wall.
list(APPEND TAVRIN_QML_FILES
    ui/status/StatusBar.qml
)
