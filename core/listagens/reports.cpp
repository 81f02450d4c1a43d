#include "core/listagens/reports.h"

#include "core/base/formatting.h"
#include "db/Schema.h"

namespace {

std::string q(const char* tabela, const char* coluna) {
    return std::string(tabela) + "." + coluna;
}

// catalogo/chave/nome: the catalogue; valores/referencia/codigo: the price rows, their
// reference to the catalogue and the insurer's item code.
ParametrosNaoAlterados montaParametros(const char* catalogo, const char* chave, const char* nome,
                                       const char* valores, const char* referencia,
                                       const char* codigo) {
    using namespace db;
    ParametrosNaoAlterados p;
    p.sql = "SELECT " + q(catalogo, chave) + ", " + q(catalogo, nome) + ", " + q(valores, codigo) +
            ", " + q(tabela::convenios, coluna::CONVENsigla) + " FROM " + catalogo + ", " +
            valores + ", " + tabela::convenios + " WHERE " + q(valores, coluna::CONVENcodigo) +
            " = " + q(tabela::convenios, coluna::CONVENcodigo) + " AND " + q(valores, referencia) +
            " = " + q(catalogo, chave) + " AND " + q(tabela::convenios, coluna::CONVENunimed) +
            " = \"" + unimedSim + "\" AND " + q(valores, codigo) + " <> \"\" GROUP BY " +
            q(catalogo, chave) + ", " + q(valores, codigo) + " ORDER BY " + nome;
    p.colunaCodigo = codigo;
    p.colunaNome = nome;
    return p;
}

const std::string kTraco(87, '-');

} // namespace

const ParametrosNaoAlterados& ParametrosRelatorio(TipoArquivo tipo) {
    using namespace db;
    static const ParametrosNaoAlterados medicamentos = montaParametros(
        tabela::bras_medicamentos, coluna::medi_codi, coluna::medi_desc,
        tabela::valoresmedicamentos, coluna::MEDICAcodigo, coluna::VALMEDcodigoitemconvenio);
    static const ParametrosNaoAlterados materiais = montaParametros(
        tabela::materiais, coluna::MATERIcodigo, coluna::MATERInome, tabela::valoresmateriais,
        coluna::MATERIcodigo, coluna::VALMATcodigoitemconvenio);
    return tipo == TipoArquivo::Medicamento ? medicamentos : materiais;
}

CodigosAlterados::CodigosAlterados(const std::vector<std::string>& alterados,
                                   int rgTipoProcessamento) {
    const std::size_t inicio = rgTipoProcessamento != 0 ? 9 : 0;
    for (std::size_t i = 4; i < alterados.size(); ++i) {
        const std::string_view linha = alterados[i];
        codigos_.insert(inicio < linha.size() ? linha.substr(inicio, 8) : std::string_view());
    }
}

std::vector<std::string> CabecalhoNaoAlterados() {
    return {"Itens N\xC2O Encontrados", kTraco,
            " Codigo |" + CompletaDireita(" Produto", " ", 52) + "| Convenio", kTraco};
}

void PreencheNaoAlterados(db::Query& consulta, const ParametrosNaoAlterados& parametros,
                          const std::vector<std::string>& alterados, int rgTipoProcessamento,
                          std::vector<std::string>& naoAlterados, ProgressSink& progresso) {
    naoAlterados = CabecalhoNaoAlterados();
    progresso.setProgress(0);
    progresso.setMaximum(consulta.recordCount());
    const CodigosAlterados codigos(alterados, rgTipoProcessamento);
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
                       const std::vector<std::string>& alterados, int rgTipoProcessamento,
                       std::vector<std::string>& naoAlterados, ProgressSink& progresso) {
    // A processing run leaves the session with autocommit off, so the last read (a look-up,
    // or this report's previous run) may still hold a transaction whose snapshot would be
    // reported instead of the database as it is now. Nothing is pending to be written at
    // this point, and a report must never write, hence ROLLBACK rather than COMMIT.
    consulta.setSQL("ROLLBACK");
    consulta.execSQL();
    consulta.setSQL(parametros.sql);
    consulta.open();
    PreencheNaoAlterados(consulta, parametros, alterados, rgTipoProcessamento, naoAlterados,
                         progresso);
}
