# The device wall: grid, header, rubber band, card, sidebar and quick actions.
list(APPEND TAVRIN_QML_FILES
    ui/devices/DeviceCard.qml
    ui/devices/DeviceCardIcons.js
    ui/devices/DeviceGrid.qml
    ui/devices/DeviceGridHeader.qml
    ui/devices/DeviceGridLayout.js
    ui/devices/DeviceMarqueeSelection.qml
    ui/devices/DeviceSidebar.qml
    ui/devices/DeviceWorkflowSteps.js
    ui/devices/QuickActions.qml
)
list(APPEND TAVRIN_QML_RESOURCES
    assets/icons/card/group.svg
    assets/icons/card/pop.svg
    assets/icons/card/usb.svg
    assets/icons/card/wifi.svg
)
foreach(theme light dark)
    foreach(key capture profiles text connect group diag rotatePreview rotateIndependent settings)
        list(APPEND TAVRIN_QML_RESOURCES assets/icons/${theme}/${key}.svg)
    endforeach()
endforeach()
