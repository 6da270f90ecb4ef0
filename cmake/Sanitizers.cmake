# TAVRIN_SANITIZE builds everything with ASan and UBSan; UBSan findings abort the test.
if(TAVRIN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()

# TAVRIN_TSAN builds everything with ThreadSanitizer; any report fails the program.
if(TAVRIN_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=thread)
endif()

# The fuzzing configuration instruments all code for coverage so libFuzzer can steer into it.
if(TAVRIN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()
