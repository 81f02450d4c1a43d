#pragma once
// Item files built in memory, field by field, as the import fills them.
#include "core/arquivo/itemtable.h"
#include "core/execucao/regras.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testitens {

// The tests' tables give a direction as 0 (forward) or 1 (backward).
inline Direcao direcao(int d) { return d == 0 ? Direcao::Avante : Direcao::Reverso; }

// Item rows by field name, in file order; the table sorts them by commercial name.
using Item = std::map<std::string, std::string>;

std::unique_ptr<ItemTable> tabela(TipoArquivo tipo, const std::vector<Item>& itens);

Item medicamento(std::string atual, std::string anterior, std::string nome, std::string preco,
                 std::string registro);

Item material(std::string atual, std::string anterior, std::string nome, std::string registro);

} // namespace testitens
