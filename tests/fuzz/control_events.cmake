# The control session's event-line reader and probe result classification (Qt Core only).
find_package(Qt6 6.4 QUIET COMPONENTS Core)
if(Qt6Core_FOUND)
    tavrin_add_fuzzer(control_events SOURCES ControlEventsFuzz.cpp
        ${PROJECT_SOURCE_DIR}/app/control/BridgeEventLines.cpp
        ${PROJECT_SOURCE_DIR}/app/control/SetupClassification.cpp
        ${PROJECT_SOURCE_DIR}/app/control/ControlSupport.cpp
        LIBS Qt6::Core)
    target_include_directories(fuzz_control_events PRIVATE ${PROJECT_SOURCE_DIR}/app)
endif()
