# The driver installer's report lines (the reader sits in app/usb, free of Qt).
tavrin_add_fuzzer(installer_pipe SOURCES InstallerPipeFuzz.cpp ${PROJECT_SOURCE_DIR}/app/usb/InstallerPipeMessage.cpp
    LIBS nlohmann_json::nlohmann_json)
target_include_directories(fuzz_installer_pipe PRIVATE ${PROJECT_SOURCE_DIR}/app)
