#pragma once
// Large code table files that look like the real ones: Windows-1252 names with accents,
// some quoted values, Brazilian prices, CR LF line ends, and columns the program ignores.
#include "core/arquivo/itemtable.h"

#include <cstdint>
#include <string>

// Header line plus `linhas` data lines, the same bytes for the same seed.
std::string GeraTabela(TipoArquivo tipo, std::size_t linhas, std::uint64_t semente = 1);
