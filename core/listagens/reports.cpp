#include "core/listagens/reports.h"

#include "core/base/cp1252.h"
#include "core/base/formatting.h"
#include "core/execucao/regras.h"
#include "db/Schema.h"

namespace {

ParametrosNaoAlterados montaParametros(TipoArquivo tipo) {
    const EsquemaRamo& e = EsquemaDe(tipo);
    return {SqlNaoAlterados(tipo), e.codigo, e.descricao};
}

const std::string kTraco(87, '-');

} // namespace

const ParametrosNaoAlterados& ParametrosRelatorio(TipoArquivo tipo) {
    static const ParametrosNaoAlterados medicamentos = montaParametros(TipoArquivo::Medicamento);
    static const ParametrosNaoAlterados materiais = montaParametros(TipoArquivo::Material);
    return tipo == TipoArquivo::Medicamento ? medicamentos : materiais;
}

CodigosAlterados::CodigosAlterados(const std::vector<std::string>& alterados, Direcao direcao) {
    for (std::size_t i = 4; i < alterados.size(); ++i)
        codigos_.insert(CodigoNovoDaLinha(alterados[i], direcao == Direcao::Avante));
}

std::vector<std::string> CabecalhoNaoAlterados() {
    return {Cp1252("Itens NÂO Encontrados"), kTraco,
            " Codigo |" + CompletaDireita(" Produto", " ", 52) + "| Convenio", kTraco};
}

void PreencheNaoAlterados(db::Query& consulta, const ParametrosNaoAlterados& parametros,
                          const std::vector<std::string>& alterados, Direcao direcao,
                          std::vector<std::string>& naoAlterados, ProgressSink& progresso) {
    naoAlterados = CabecalhoNaoAlterados();
    progresso.setProgress(0);
    progresso.setMaximum(consulta.recordCount());
    const CodigosAlterados codigos(alterados, direcao);
    if (consulta.recordCount() > 0)
        consulta.first();
    while (!consulta.eof()) {
        const db::Value codigo = consulta.fieldByName(parametros.colunaCodigo);
        // The statement leaves NULL codes out; should one come anyway it matches nothing.
        const std::string texto = codigo.asStringOrEmpty();
        if (codigo.isNull() || !codigos.contem(texto))
            naoAlterados.push_back(
                CompletaDireita(texto, " ", 9) + " " +
                CompletaDireita(consulta.fieldByName(parametros.colunaNome).asStringOrEmpty(), " ",
                                50) +
                "   " + consulta.fieldByName(db::coluna::CONVENsigla).asStringOrEmpty());
        progresso.step();
        consulta.next();
    }
}

void MontaNaoAlterados(db::Query& consulta, const ParametrosNaoAlterados& parametros,
                       const std::vector<std::string>& alterados, Direcao direcao,
                       std::vector<std::string>& naoAlterados, ProgressSink& progresso) {
    // A processing run leaves the session with autocommit off, so the last read (a look-up,
    // or this report's previous run) may still hold a transaction whose snapshot would be
    // reported instead of the database as it is now. Nothing is pending to be written at
    // this point, and a report must never write, hence ROLLBACK rather than COMMIT.
    consulta.setSQL("ROLLBACK");
    consulta.execSQL();
    consulta.setSQL(parametros.sql);
    consulta.open();
    PreencheNaoAlterados(consulta, parametros, alterados, direcao, naoAlterados, progresso);
}
