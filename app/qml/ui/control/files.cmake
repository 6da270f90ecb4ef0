# The USB control panel (key "connect"): its rules as one pure function, the panel and its rows.
list(APPEND TAVRIN_QML_FILES
    ui/control/UsbControlPanel.qml
    ui/control/ControlStepRow.qml
    ui/control/DevicePicker.qml
)
list(APPEND TAVRIN_QML_RESOURCES
    ui/control/UsbControlRules.js
)
