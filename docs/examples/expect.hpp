// The examples check what they show: each one ends with a non-zero exit
// status, and says why, when the module answers otherwise.
#pragma once

#include <cstdio>
#include <cstdlib>

#define EXPECT(condition)                                                                                              \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition);                              \
            std::exit(1);                                                                                              \
        }                                                                                                              \
    } while (0)
