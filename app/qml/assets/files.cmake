# The line-drawn icons, one set per theme, loaded by the SVG image plugin.
file(GLOB TAVRIN_QML_ICON_FILES RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/*/*/*.svg")
list(SORT TAVRIN_QML_ICON_FILES)
list(APPEND TAVRIN_QML_RESOURCES ${TAVRIN_QML_ICON_FILES})
# The program's window icon, drawn for this project: the title bar's mark at 256 px.
list(APPEND TAVRIN_QML_RESOURCES assets/app/Tavrin.png)
