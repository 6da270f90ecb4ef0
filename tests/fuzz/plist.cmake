tavrin_add_fuzzer(plist SOURCES PlistFuzz.cpp LIBS tavrin_core_device)
