#include "cli/check.h"

#include "core/base/cp1252.h"
#include "core/execucao/previa.h"
#include "cli/saidas.h"
#include "cli/terminal.h"

#include <iostream>

namespace cli {

bool mostraPrevia(const ItemTable& tabela, const Opcoes& o, db::ConexaoZeos& conexao,
                  ArquivoSaida* altered, std::ostream& saida) {
    const Previa p = PreveProcessamento(tabela, o.reverso ? 1 : 0, !o.semPreco, conexao);
    if (altered)
        escreveListagem(p.listagem, *altered);
    for (const Achado& a : p.achados)
        saida << cp1252ParaUtf8(LinhaAchado(p, a)) << '\n';
    saida << LinhaResumo(p) << std::endl;
    return p.mudaSentido();
}

} // namespace cli
