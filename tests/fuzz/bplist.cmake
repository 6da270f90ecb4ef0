tavrin_add_fuzzer(bplist SOURCES BinaryPlistFuzz.cpp LIBS tavrin_core_device)
