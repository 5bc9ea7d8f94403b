# Builds that exist only to check the code: everything again under a
# sanitizer (scripts/sanitize.sh), or the libFuzzer harnesses (scripts/fuzz.sh).
# Each lives in a build folder of its own.
set(MORVANE_SANITIZE "" CACHE STRING
    "Build everything with these sanitizers: address,undefined or thread")
option(MORVANE_FUZZ "Build the libFuzzer harnesses in tests/fuzz (needs clang)" OFF)

if(MORVANE_SANITIZE)
    # Every report ends the program, so undefined behaviour fails its test
    # instead of scrolling past.
    add_compile_options(-fsanitize=${MORVANE_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${MORVANE_SANITIZE})
endif()

if(MORVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "MORVANE_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
    endif()
    # The libraries get the fuzzer's coverage hooks; only the harnesses link
    # its driver (tests/fuzz).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
