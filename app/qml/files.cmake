# Files at the module's root: the workbench window and its Wi-Fi control pairing dialog.
list(APPEND TAVRIN_QML_FILES
    main.qml
    WirelessSetupDialog.qml
)
