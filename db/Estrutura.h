#pragma once
// What the server says about a table's columns and indexes, read from information_schema
// of the session's own database. Nothing here assumes a length, a precision or an index:
// a real installation may differ from the tables our fixtures create.
// Failures: throws db::SqlError; a column the table lacks is a nullopt from leColuna.
#include "db/ConexaoZeos.h"

#include <optional>
#include <string>
#include <vector>

namespace db {

struct DefinicaoColuna {
    std::string tipo;                              // DATA_TYPE, lower case ("varchar", "decimal")
    std::optional<unsigned long long> comprimento; // CHARACTER_MAXIMUM_LENGTH
    std::optional<unsigned> precisao, escala;      // NUMERIC_PRECISION, NUMERIC_SCALE
    std::string collation;                         // COLLATION_NAME, "" for non-text columns
};

// The column's definition, or nullopt when the table has no such column.
std::optional<DefinicaoColuna> leColuna(ConexaoZeos& conexao, const std::string& tabela,
                                        const std::string& coluna);

// Whether some index of the table has `coluna` as its FIRST column: only such an index lets
// the server find the rows that carry one value without reading the whole table.
bool indiceComecaPor(ConexaoZeos& conexao, const std::string& tabela, const std::string& coluna);

// The names of the table's indexes whose first column is `coluna`.
std::vector<std::string> indicesComecandoPor(ConexaoZeos& conexao, const std::string& tabela,
                                             const std::string& coluna);

// The primary key's columns in key order; empty when the table has none.
std::vector<std::string> chavePrimaria(ConexaoZeos& conexao, const std::string& tabela);

// The session's sql_mode holds STRICT_TRANS_TABLES or STRICT_ALL_TABLES: a value that does
// not fit its column makes the statement fail instead of being clipped.
bool modoEstrito(ConexaoZeos& conexao);

} // namespace db
