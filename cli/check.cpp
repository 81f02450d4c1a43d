/*
 * Prints a preview: writes its listing when an altered output is given, then each finding
 * converted from CP1252 to UTF-8 and the summary, returning p.mudaSentido().
 */
#include "cli/check.h"

#include "core/base/cp1252.h"
#include "core/execucao/previa.h"
#include "cli/saidas.h"
#include "cli/terminal.h"

#include <iostream>

namespace cli {

bool mostraPrevia(const Previa& p, ArquivoSaida* altered, std::ostream& saida) {
    if (altered)
        escreveListagem(p.listagem, *altered);
    for (const Achado& a : p.achados)
        saida << cp1252ParaUtf8(LinhaAchado(p, a)) << '\n';
    saida << LinhaResumo(p) << std::endl;
    return p.mudaSentido();
}

} // namespace cli
