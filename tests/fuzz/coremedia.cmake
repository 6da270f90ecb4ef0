tavrin_add_fuzzer(coremedia
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CoreMediaFuzzer.cpp
    LIBS tavrin_core_capture tavrin_core_media)
