# The device group and device profile dialogs, and the themed picker they share.
list(APPEND TAVRIN_QML_FILES
    ui/groups/ProfileComboBox.qml
    ui/groups/DeviceGroupDialog.qml
    ui/groups/DeviceProfileDialog.qml
)
