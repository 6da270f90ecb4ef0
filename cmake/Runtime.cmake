# The runtime folder mirrors the installed product: the GUI and the core side by side, the
# switch tool beside them, the bridge under tools/, the wireless host and its libraries under
# Wireless/. Every deliverable finds its siblings the way it would once installed.
set(TAVRIN_RUNTIME_DIR "${CMAKE_BINARY_DIR}/runtime" CACHE PATH "Runtime folder of the build")
set(TAVRIN_RUNTIME_TOOLS_DIR "${TAVRIN_RUNTIME_DIR}/tools")
set(TAVRIN_RUNTIME_WIRELESS_DIR "${TAVRIN_RUNTIME_DIR}/Wireless")

# tavrin_runtime_output(<target> [SUBDIR <dir>]) places a deliverable in the runtime folder.
function(tavrin_runtime_output target)
    cmake_parse_arguments(ARG "" "SUBDIR" "" ${ARGN})
    set(dir "${TAVRIN_RUNTIME_DIR}")
    if(ARG_SUBDIR)
        set(dir "${TAVRIN_RUNTIME_DIR}/${ARG_SUBDIR}")
    endif()
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${dir}"
        LIBRARY_OUTPUT_DIRECTORY "${dir}")
endfunction()
