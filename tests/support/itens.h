#pragma once
// Item files built in memory, field by field, as the import fills them.
#include "core/arquivo/itemtable.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testitens {

// Item rows by field name, in file order; the table sorts them by commercial name.
using Item = std::map<std::string, std::string>;

std::unique_ptr<ItemTable> tabela(TipoArquivo tipo, const std::vector<Item>& itens);

Item medicamento(std::string atual, std::string anterior, std::string nome, std::string preco,
                 std::string registro);

Item material(std::string atual, std::string anterior, std::string nome, std::string registro);

} // namespace testitens
