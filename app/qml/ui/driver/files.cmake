# The driver management panel and its parts.
list(APPEND TAVRIN_QML_FILES
    ui/driver/DriverManagementPanel.qml
    ui/driver/DriverDeviceColumn.qml
    ui/driver/DriverCurrentDeviceCard.qml
    ui/driver/DriverExpandableSection.qml
    ui/driver/DriverComponentRow.qml
)
