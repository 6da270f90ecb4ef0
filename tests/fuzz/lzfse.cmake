tavrin_add_fuzzer(lzfse SOURCES LzfseFuzz.cpp LIBS tavrin_lzfse)
