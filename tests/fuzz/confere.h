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

// Fields between semicolons, an empty last field dropped; quotes mean nothing here.
inline std::vector<std::string> camposSimples(const std::string& linha) {
    std::vector<std::string> r;
    std::string atual;
    for (char c : linha) {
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

// The plain reading of a data line, one character at a time: a field that starts with a
// double quote runs to its closing quote, a doubled quote inside it standing for one, so a
// ";" there belongs to the value; then every double quote is taken out of the values. An
// empty last field is dropped. A quoted field never closed makes the line bad: `aberta`,
// and the fields are those before it.
struct LeituraLinha {
    std::vector<std::string> campos;
    bool aberta = false;
};

inline LeituraLinha leLinha(const std::string& linha) {
    enum { Inicio, Solto, Citado, AspaNoCitado } estado = Inicio;
    LeituraLinha r;
    std::string atual;
    auto solto = [&](char c) {
        if (c == ';') {
            r.campos.push_back(atual);
            atual.clear();
            estado = Inicio;
        } else {
            if (c != '"')
                atual += c;
            estado = Solto;
        }
    };
    for (char c : linha) {
        switch (estado) {
        case Inicio:
            if (c == '"')
                estado = Citado;
            else
                solto(c);
            break;
        case Solto:
            solto(c);
            break;
        case Citado:
            if (c == '"')
                estado = AspaNoCitado;
            else
                atual += c;
            break;
        case AspaNoCitado:
            // Two quotes in a row stand for one, which then goes like every other.
            if (c == '"')
                estado = Citado;
            else
                solto(c);
            break;
        }
    }
    if (estado == Citado) {
        r.aberta = true;
        return r;
    }
    if (!atual.empty())
        r.campos.push_back(atual);
    return r;
}
