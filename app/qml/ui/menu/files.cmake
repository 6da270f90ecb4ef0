# The device context menu of the wall's cards and of the independent windows.
list(APPEND TAVRIN_QML_FILES
    ui/menu/DeviceContextMenu.qml
)
list(APPEND TAVRIN_QML_RESOURCES
    ui/menu/ContextMenuRules.js
)
