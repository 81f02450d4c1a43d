#pragma once
// `check` and `process --check`: the preview of a run, told on standard output.
#include "core/execucao/previa.h"

#include <ostream>

namespace cli {

class ArquivoSaida;

// Prints on `saida` one line per finding of a preview and the summary line, and writes the
// predicted altered listing to `altered` when given. Returns true when a finding changes
// the run's meaning.
bool mostraPrevia(const Previa& p, ArquivoSaida* altered, std::ostream& saida);

} // namespace cli
