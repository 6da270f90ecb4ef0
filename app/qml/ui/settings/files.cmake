# The settings dialog and its cards.
list(APPEND TAVRIN_QML_FILES
    ui/settings/SettingsDialog.qml
    ui/settings/SettingsCard.qml
    ui/settings/SettingsHeading.qml
    ui/settings/SettingsSwitchCard.qml
    ui/settings/SettingsSizeCard.qml
    ui/settings/SettingsQualityCard.qml
    ui/settings/SettingsFolderCard.qml
)
