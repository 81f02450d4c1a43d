#pragma once
// A broken property is a finding like a crash: say which one, then abort so that libFuzzer
// keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

#define CONFERE(cond)                                                                              \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
