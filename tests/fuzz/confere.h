#pragma once
// A broken property is a finding like a crash: say which one, then abort so that libFuzzer
// keeps the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define CONFERE(cond)                                                                              \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The plain reading of a data line: fields between semicolons, an empty last field
// dropped; with semAspas, every double quote taken out first.
inline std::vector<std::string> camposSimples(const std::string& linha, bool semAspas = false) {
    std::vector<std::string> r;
    std::string atual;
    for (char c : linha) {
        if (semAspas && c == '"')
            continue;
        if (c == ';') {
            r.push_back(atual);
            atual.clear();
        } else {
            atual += c;
        }
    }
    if (!atual.empty())
        r.push_back(atual);
    return r;
}
