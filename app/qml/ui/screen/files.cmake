# The phone screen with its live, pending and error layers and the workflow status bar.
list(APPEND TAVRIN_QML_FILES
    ui/screen/ErrorScreen.qml
    ui/screen/PendingRippleBackground.qml
    ui/screen/PendingScreen.qml
    ui/screen/PhoneScreen.qml
    ui/screen/WorkflowStatusBar.qml
)
list(APPEND TAVRIN_QML_RESOURCES
    assets/icons/screen/error.svg
    assets/icons/screen/pending.svg
)
