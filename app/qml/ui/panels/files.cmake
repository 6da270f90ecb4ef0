# The panel host: the veil over the workbench, the slot each hosted panel sits in, and the
# generic panel for keys without a panel of their own.
list(APPEND TAVRIN_QML_FILES
    ui/panels/PanelDialog.qml
    ui/panels/PanelSlot.qml
    ui/panels/PanelPlaceholder.qml
)
