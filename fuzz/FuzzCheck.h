#pragma once
// The fuzz targets' assertion: a broken property is reported and aborts, in every build
// type, so libFuzzer records the input as a crash and a replay exits with failure.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                     \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s\n  ", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::fprintf(stderr, __VA_ARGS__);                                         \
            std::fputc('\n', stderr);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (0)
