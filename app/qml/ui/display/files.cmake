# The independent phone window with its chrome, tool rail and toast, and the display parameters.
list(APPEND TAVRIN_QML_FILES
    ui/display/DisplayParameters.qml
    ui/display/IndependentFeedbackToast.qml
    ui/display/IndependentPhoneWindow.qml
    ui/display/IndependentResizeZones.qml
    ui/display/IndependentToolButton.qml
    ui/display/IndependentToolRail.qml
    ui/display/IndependentWindowChrome.qml
    ui/display/IndependentWindowHost.qml
    ui/display/IndependentWindowRules.js
)
