# The text input dialog (key "text"): the dialog, its target chips and its request rules.
list(APPEND TAVRIN_QML_FILES
    ui/text/TextInputDialog.qml
    ui/text/TextTargetChip.qml
)
list(APPEND TAVRIN_QML_RESOURCES
    ui/text/TextRequests.js
)
