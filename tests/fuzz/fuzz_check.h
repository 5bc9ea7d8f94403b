#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A property that every input must keep. When it fails, the message and the
// input's place go to standard error and the run stops, so that libFuzzer
// keeps the input as a crash.
#define FUZZ_REQUIRE(condition, message)                                              \
    do {                                                                              \
        if (!(condition)) {                                                           \
            const std::string fuzz_message_ = (message);                              \
            std::fprintf(stderr, "%s:%d: %s\n  %s\n", __FILE__, __LINE__, #condition, \
                         fuzz_message_.c_str());                                      \
            std::abort();                                                             \
        }                                                                             \
    } while (false)
