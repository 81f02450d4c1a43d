#pragma once
// `check` and `process --check`: the preview of a run, told on standard output.
#include "core/arquivo/itemtable.h"
#include "cli/options.h"
#include "db/ConexaoZeos.h"

#include <ostream>

namespace cli {

// Previews a run of `tabela` with the options' direction and price flag, prints on `saida` one line
// per finding and the summary line, and writes the predicted altered listing to
// `altered` when given. Returns true when a finding changes the run's meaning. Sends
// SELECTs only; throws what the session throws.
class ArquivoSaida;

bool mostraPrevia(const ItemTable& tabela, const Opcoes& o, db::ConexaoZeos& conexao,
                  ArquivoSaida* altered, std::ostream& saida);

} // namespace cli
