#pragma once
// The not-altered report: every coded Unimed price row of a kind whose code the altered
// listing does not hold, as fixed-width lines. Asking whether to print is the window's.
#include "core/arquivo/itemtable.h"
#include "core/base/progress.h"
#include "core/execucao/regras.h"
#include "db/ConexaoZeos.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// What tells one kind's report from the other's.
struct ParametrosNaoAlterados {
    std::string sql;
    std::string colunaCodigo;
    std::string colunaNome;
};

// Medicines (qyMedicamentos) or materials (qyMateriais).
const ParametrosNaoAlterados& ParametrosRelatorio(TipoArquivo tipo);

// The codes the altered listing holds, as the report compares them: from the fifth line on,
// columns 1-8 forward (the window's rgTipoProcessamento at 0 when the report runs), columns
// 10-17 backward; a short line gives what it has. Built once, so that each row costs one look-up
// instead of a scan of the whole listing. The lines must outlive this object.
class CodigosAlterados {
public:
    CodigosAlterados(const std::vector<std::string>& alterados, Direcao direcao);
    bool contem(std::string_view codigo) const { return codigos_.count(codigo) != 0; }

private:
    std::unordered_set<std::string_view> codigos_;
};

std::vector<std::string> CabecalhoNaoAlterados();

// Ends whatever read transaction the session holds ("ROLLBACK"), so the report sees the
// database as it is now, then opens the kind's statement on the query object; a failing
// query leaves the listing and the gauge as they were. Then rebuilds naoAlterados from nothing, and
// on the gauge sets progress 0, maximum = rows, +1 per row.
void MontaNaoAlterados(db::Query& consulta, const ParametrosNaoAlterados& parametros,
                       const std::vector<std::string>& alterados, Direcao direcao,
                       std::vector<std::string>& naoAlterados, ProgressSink& progresso);

// The part after the query, on a result already open (walked from its first row); the
// benchmark times this alone.
void PreencheNaoAlterados(db::Query& consulta, const ParametrosNaoAlterados& parametros,
                          const std::vector<std::string>& alterados, Direcao direcao,
                          std::vector<std::string>& naoAlterados, ProgressSink& progresso);
