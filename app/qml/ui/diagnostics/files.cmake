# The connection diagnostics dialog, its rows and level rules.
list(APPEND TAVRIN_QML_FILES
    ui/diagnostics/ConnectionDiagnosticsDialog.qml
    ui/diagnostics/DiagnosticsDevicePicker.qml
    ui/diagnostics/DiagnosticsCheckRow.qml
    ui/diagnostics/DiagnosticsDriverRow.qml
    ui/diagnostics/DiagnosticsLevels.js
    ui/diagnostics/DiagnosticsRows.js
)
