# The local API's request framing, head parser and common checks (Qt Core and the platform's
# constant-time comparison).
find_package(Qt6 6.4 QUIET COMPONENTS Core)
if(Qt6Core_FOUND)
    tavrin_add_fuzzer(local_api_request SOURCES LocalApiRequestFuzz.cpp
        ${PROJECT_SOURCE_DIR}/app/localapi/HttpRequestReader.cpp
        ${PROJECT_SOURCE_DIR}/app/localapi/RequestChecks.cpp
        LIBS Qt6::Core tavrin_platform)
    target_include_directories(fuzz_local_api_request PRIVATE ${PROJECT_SOURCE_DIR}/app)
endif()
