# The cryptex image's inputs from outside: a build manifest walked for its developer identity and
# payload digests, and that identity with the phone's identifiers made into a signing request.
tavrin_add_fuzzer(cryptex_image SOURCES CryptexImageFuzz.cpp LIBS tavrin_touch_bridge)
