# The developer environment's inputs from outside: the signing server's answer, the image
# mounter's replies, a build manifest's identities and entries, and restore request rules.
tavrin_add_fuzzer(developer_image SOURCES DeveloperImageFuzz.cpp LIBS tavrin_touch_bridge)
