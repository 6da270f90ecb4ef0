tavrin_add_fuzzer(stream_assembler
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamAssemblerFuzzer.cpp
    LIBS tavrin_core_capture tavrin_core_log)
