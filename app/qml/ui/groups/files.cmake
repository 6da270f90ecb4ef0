# The device group and device profile dialogs, the themed picker they share, and the sidebar's
# group section.
list(APPEND TAVRIN_QML_FILES
    ui/groups/ProfileComboBox.qml
    ui/groups/DeviceGroupDialog.qml
    ui/groups/DeviceProfileDialog.qml
    ui/groups/GroupSelector.qml
    ui/groups/GroupTreeRow.qml
)
