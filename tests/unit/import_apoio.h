#pragma once
// What the loading tests compare: a table's records as rows of six values, in table order.
#include "core/arquivo/import.h"

#include <string>
#include <vector>

using Registro = std::vector<std::string>;

inline std::vector<Registro> conteudo(const ItemTable& t) {
    std::vector<Registro> r;
    for (std::size_t i = 0; i < t.recordCount(); ++i) {
        Registro reg;
        for (int c = 0; c < 6; ++c)
            reg.push_back(t.valor(i, c));
        r.push_back(reg);
    }
    return r;
}
