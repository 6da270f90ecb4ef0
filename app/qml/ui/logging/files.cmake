# The log dialog.
list(APPEND TAVRIN_QML_FILES
    ui/logging/LogDialog.qml
)
