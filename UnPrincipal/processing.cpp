/*
 * Carries out the database side of processing, one item at a time in the table's current order.
 * Each item gets its registration set, a look-up of the old code with its agreement rows and, when
 * rows exist, a rewrite of the code. For medicines with the price box checked, the price is
 * rewritten too. Each write is its own transaction on its own query object. Committed rewrites
 * become listing lines and failures are collected in resultado.falhas. Statements are built from
 * fixed per-kind pieces in Ramo around values escaped by the connection.
 */
#include "UnPrincipal/processing.h"

#include "UnPrincipal/formatting.h"
#include "db/Errors.h"
#include "db/Schema.h"

#include <cctype>

namespace {

// What differs between the medicine and the material branch: tables, columns and listing.
// The statements are pieces of fixed text around the pasted values, built once.
struct Ramo {
    std::string registroInicio;  // ... SET <registration> = "
    std::string registroCodigo;  // WHERE's code column = "
    std::string registroJuncoes; // after the code's closing quote
    std::string buscaInicio;     // SELECT ... WHERE <code column> = "
    std::string buscaJuncoes;
    std::string trocaInicio; // UPDATE ... SET <code column> = "
    std::string trocaCodigo; // WHERE's code column = "
    std::string trocaJuncoes;
};

std::string q(const char* tabela, const char* coluna) {
    return std::string(tabela) + "." + coluna;
}

// catalogo/chave: the catalogue table and its key; valores/referencia: the price rows and
// their reference to it; nomeBusca: how the look-up selects the name.
Ramo montaRamo(const char* catalogo, const char* chave, const char* registro, const char* valores,
               const char* referencia, const char* codigo, const std::string& nomeBusca) {
    using namespace db;
    // Every join keeps only the agreement row whose unimed column equals unimedSim, and ties price
    // rows to agreements by agreement code.
    const std::string unimed =
        q(tabela::convenios, coluna::CONVENunimed) + " = \"" + unimedSim + "\"";
    const std::string convenio =
        q(valores, coluna::CONVENcodigo) + " = " + q(tabela::convenios, coluna::CONVENcodigo);
    Ramo r;
    // Registration shape: UPDATE catalogue, prices, agreements SET catalogue.registration =
    // "<reg>" WHERE prices.code = "<code>" AND joins.
    r.registroInicio = std::string("UPDATE ") + catalogo + ", " + valores + ", " +
                       tabela::convenios + " SET " + q(catalogo, registro) + " = \"";
    r.registroCodigo = q(valores, codigo) + " = \"";
    r.registroJuncoes =
        convenio + " AND " + q(valores, referencia) + " = " + q(catalogo, chave) + " AND " + unimed;
    // Look-up shape: SELECT prices.*, name, agreement name FROM prices, catalogue, agreements
    // WHERE code = "<old>" AND joins.
    r.buscaInicio = std::string("SELECT ") + valores + ".*, " + nomeBusca + ", " +
                    q(tabela::convenios, coluna::CONVENnome) + " FROM " + valores + ", " +
                    catalogo + ", " + tabela::convenios + " WHERE " + codigo + " = \"";
    r.buscaJuncoes =
        q(catalogo, chave) + " = " + q(valores, referencia) + " AND " + convenio + " AND " + unimed;
    // Rewrite shape: UPDATE prices, agreements SET code = "<new>" [, price] WHERE prices.code =
    // "<old>" AND joins.
    r.trocaInicio =
        std::string("UPDATE ") + valores + ", " + tabela::convenios + " SET " + codigo + " = \"";
    r.trocaCodigo = q(valores, codigo) + " = \"";
    r.trocaJuncoes = convenio + " AND " + unimed;
    return r;
}

const Ramo& ramoDe(TipoArquivo tipo) {
    using namespace db;
    // Function-local statics, each built on its first use and kept for the program's lifetime. Any
    // tipo other than Medicamento gets the material branch.
    static const Ramo medicamento = montaRamo(
        tabela::bras_medicamentos, coluna::medi_codi, coluna::medi_registroanvisa,
        tabela::valoresmedicamentos, coluna::MEDICAcodigo, coluna::VALMEDcodigoitemconvenio,
        q(tabela::bras_medicamentos, coluna::medi_desc));
    static const Ramo material =
        montaRamo(tabela::materiais, coluna::MATERIcodigo, coluna::MATERIregistroanvisa,
                  tabela::valoresmateriais, coluna::MATERIcodigo, coluna::VALMATcodigoitemconvenio,
                  coluna::MATERInome);
    return tipo == TipoArquivo::Medicamento ? medicamento : material;
}

// The 119-dash rule lines of the listing header.
const std::string kTraco(119, '-');

void executa(db::Query& q, const std::string& sql) {
    q.setSQL(sql);
    q.execSQL();
}

// A failed update is answered with ROLLBACK on the same object; a ROLLBACK that fails
// leaves the transaction in an unknown state, so that one is let out and ends the run.
void desfaz(db::Query& q) {
    executa(q, "ROLLBACK");
}

// The update and its COMMIT; on failure ROLLBACK and the server's message.
bool efetiva(db::Query& q, const std::string& sql, std::string& erro) {
    // COMMIT runs only after the update succeeded; a failure in either fills erro. Only
    // db::SqlError is caught here, and other exceptions pass through without ROLLBACK.
    try {
        executa(q, sql);
        executa(q, "COMMIT");
        return true;
    } catch (const db::SqlError& e) {
        erro = e.what();
    }
    desfaz(q);
    return false;
}

// A price column of the listing: an unreadable text stands as it is, cut to its columns.
std::string colunaPreco(const std::string& texto, int decimais) {
    // Any text FormataNumero rejects is shown as it came, then passed to CompletaEsquerda with
    // width 8.
    std::string formatado;
    try {
        formatado = FormataNumero(texto, decimais);
    } catch (const FormatoNumeroInvalido&) {
        formatado = texto;
    }
    return CompletaEsquerda(formatado, " ", 8);
}

// Widths 9, 9, 38 and 42 go to CompletaDireita, then the file price with 4 decimals. The database
// price follows with 2 decimals, or 8 blanks when it is null.
std::string linhaMedicamento(const ItemTable& t, const db::Query& busca) {
    const db::Value valor = busca.fieldByName(db::coluna::VALMEDvalor);
    return CompletaDireita(t.campo("CodAtual"), " ", 9) +
           CompletaDireita(t.campo("CodAnterior"), " ", 9) +
           CompletaDireita(t.campo("NomeComercial"), " ", 38) + "  " +
           CompletaDireita(busca.fieldByName(db::coluna::medi_desc).asStringOrEmpty(), " ", 42) +
           colunaPreco(t.campo("PF17+TaxaCustos"), 4) + "  " +
           (valor.isNull() ? std::string(8, ' ') : colunaPreco(valor.asString(), 2));
}

std::string linhaMaterial(const ItemTable& t, const db::Query& busca) {
    return CompletaDireita(t.campo("CodAtual"), " ", 9) +
           CompletaDireita(t.campo("CodAnterior"), " ", 9) +
           CompletaDireita(t.campo("NomeComercial"), " ", 46) + " " +
           CompletaDireita(busca.fieldByName(db::coluna::MATERInome).asStringOrEmpty(), " ", 42);
}

} // namespace

std::string PrecoParaSQL(const std::string& precoArquivo) {
    // Blanks around the number were harmless when the price went in as it stood; a padded
    // column in a code table must not cost the item its code update.
    std::string sql = FormataValorSQL(precoArquivo);
    // Strips spaces and tabs at both ends; text that is all blanks becomes empty.
    const std::size_t inicio = sql.find_first_not_of(" \t");
    sql = inicio == std::string::npos
              ? std::string()
              : sql.substr(inicio, sql.find_last_not_of(" \t") - inicio + 1);
    // Accepts an optional sign, digits and at most one '.', with at least one digit; anything else
    // returns empty, which callers treat as invalid. "-3." passes, while "." and "1.2.3" do not.
    std::size_t i = 0;
    if (i < sql.size() && (sql[i] == '-' || sql[i] == '+'))
        ++i;
    bool digito = false, ponto = false;
    for (; i < sql.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isdigit(c))
            digito = true;
        else if (c == '.' && !ponto)
            ponto = true;
        else
            return {};
    }
    return digito ? sql : std::string();
}

// Four lines: title, rule, column titles for the kind, rule.
std::vector<std::string> CabecalhoAlterados(TipoArquivo tipo) {
    const std::string colunas =
        tipo == TipoArquivo::Medicamento
            ? "C.Atual |C.Anteri|" + CompletaDireita("Princ\xEDpio Ativo", " ", 39) + "|" +
                  CompletaDireita("Nome Clovia", " ", 40) + "| Vl.17%  | Vl.Clovi "
            : "C.Atual |C.Anteri|" + CompletaDireita("Nome Comercial", " ", 46) + "|" +
                  CompletaDireita("Nome Clovia", " ", 47) + "|Valor ";
    return {"Itens Encontrados e Alterados", kTraco, colunas, kTraco};
}

ResultadoProcessamento ProcessaItens(ItemTable& tabela, int rgTipoProcessamento, bool alteraValor,
                                     ConsultasProcessamento& consultas,
                                     std::vector<std::string>& listagem, ProgressSink& progresso) {
    const bool medicamento = tabela.tipo() == TipoArquivo::Medicamento;
    const Ramo& ramo = ramoDe(tabela.tipo());
    // Prices are written only for medicines and only with alteraValor set.
    const bool comPreco = medicamento && alteraValor;
    // Index 0 is forward: old is CodAnterior and new is CodAtual. Any other index swaps them.
    const bool avante = rgTipoProcessamento == 0;
    db::ConexaoZeos& conexao = consultas.conexao;

    ResultadoProcessamento resultado;
    progresso.setProgress(0);
    progresso.setMaximum(static_cast<int>(tabela.recordCount()));
    for (const std::string& linha : CabecalhoAlterados(tabela.tipo()))
        listagem.push_back(linha);

    tabela.first();
    while (!tabela.eof()) {
        const std::string& codAtual = tabela.campo("CodAtual");
        const std::string& codAnterior = tabela.campo("CodAnterior");
        // Both codes are escaped once per item. The registration update matches on CodAnterior
        // whatever the direction.
        const std::string antigo = conexao.escape(avante ? codAnterior : codAtual);
        const std::string novo = conexao.escape(avante ? codAtual : codAnterior);
        bool falhou = false;
        auto registraFalha = [&](EtapaFalha etapa, const std::string& mensagem) {
            resultado.falhas.push_back(
                {codAtual, codAnterior, tabela.campo("NomeComercial"), etapa, mensagem});
            falhou = true;
        };

        // These statements are outside efetiva's catch, so a failure here throws out of the loop
        // and ends the run.
        executa(consultas.qyTemp, "SET AUTOCOMMIT = 0");
        executa(consultas.qyTemp, "START TRANSACTION");
        std::string erro;
        // A registration failure is recorded but doesn't stop the look-up and rewrite of the same
        // item.
        if (!efetiva(consultas.qyTemp,
                     ramo.registroInicio + conexao.escape(tabela.campo("RegistroANVISA")) +
                         "\" WHERE " + ramo.registroCodigo + conexao.escape(codAnterior) +
                         "\" AND " + ramo.registroJuncoes,
                     erro))
            registraFalha(EtapaFalha::Registro, erro);

        consultas.qyBusca.setSQL(ramo.buscaInicio + antigo + "\" AND " + ramo.buscaJuncoes);
        consultas.qyBusca.open();
        // Items with no rows are counted in itens but are neither altered nor failed.
        if (consultas.qyBusca.recordCount() > 0) {
            executa(consultas.qyTroca, "SET AUTOCOMMIT = 0");
            executa(consultas.qyTroca, "START TRANSACTION");
            std::string preco;
            bool precoValido = true;
            if (comPreco) {
                preco = PrecoParaSQL(tabela.campo("PF17+TaxaCustos"));
                precoValido = !preco.empty();
            }
            bool efetivada = false;
            // The price is checked before any write. An invalid one rolls back the transaction
            // just started and records a Troca failure.
            if (!precoValido) {
                desfaz(consultas.qyTroca);
                registraFalha(EtapaFalha::Troca, "Pre\xE7o inv\xE1lido para o banco de dados: '" +
                                                     tabela.campo("PF17+TaxaCustos") + "'");
            } else {
                // The price goes in unquoted, which is why PrecoParaSQL accepts only a plain
                // number.
                std::string sql = ramo.trocaInicio + novo + "\" ";
                if (comPreco)
                    sql += std::string(", ") + db::coluna::VALMEDvalor + " = " + preco + " ";
                sql += "WHERE ";
                sql += ramo.trocaCodigo + antigo + "\" AND " + ramo.trocaJuncoes;
                efetivada = efetiva(consultas.qyTroca, sql, erro);
                if (!efetivada)
                    registraFalha(EtapaFalha::Troca, erro);
            }
            // Only a committed rewrite is listed: a rolled-back item must stay visible in the
            // not-altered report instead of passing for done.
            if (efetivada) {
                // Reads fields from qyBusca's current row, still open from the look-up.
                listagem.push_back(medicamento ? linhaMedicamento(tabela, consultas.qyBusca)
                                               : linhaMaterial(tabela, consultas.qyBusca));
                ++resultado.alterados;
            }
        }
        // An item counts once in itensComErro even when both steps failed, though falhas gets one
        // entry per failed step.
        if (falhou)
            ++resultado.itensComErro;
        ++resultado.itens;
        progresso.step();
        // Past the last record next() sets eof, which ends the loop.
        tabela.next();
    }
    return resultado;
}

DecisaoProcessamento DecideProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor) {
    DecisaoProcessamento d{true, RamoProcessamento::Nenhum};
    if (rgTipoProcessamento == -1 && !alteraValor) {
        d.passaGuarda = false;
        return d;
    }
    if (rgTipo == 0)
        d.ramo = RamoProcessamento::Medicamento;
    else if (rgTipo == 1)
        d.ramo = RamoProcessamento::Material;
    return d;
}

ResultadoExecucao ExecutaProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor,
                                       ItemTable& cdsMedicamento, ItemTable& cdsMaterial,
                                       ConsultasProcessamento& consultas,
                                       std::vector<std::string>& listagem,
                                       ProgressSink& progresso) {
    ResultadoExecucao r;
    const DecisaoProcessamento d = DecideProcessamento(rgTipo, rgTipoProcessamento, alteraValor);
    if (!d.passaGuarda)
        return r;
    r.passouGuarda = true;
    listagem.clear();
    if (d.ramo == RamoProcessamento::Medicamento) {
        // The raw index is passed through; ProcessaItens treats only 0 as forward.
        r.processamento = ProcessaItens(cdsMedicamento, rgTipoProcessamento, alteraValor, consultas,
                                        listagem, progresso);
        r.botao = BotaoNaoAlterados::Medicamentos;
    } else if (d.ramo == RamoProcessamento::Material) {
        r.processamento = ProcessaItens(cdsMaterial, rgTipoProcessamento, alteraValor, consultas,
                                        listagem, progresso);
        r.botao = BotaoNaoAlterados::Materiais;
    }
    return r;
}

// Only itensComErro decides the message: "I" when zero, otherwise "C" with the count. A run that
// found no rows and altered nothing still gets the success text.
MensagemFinal MensagemFimProcessamento(const ResultadoProcessamento& resultado) {
    if (resultado.itensComErro == 0)
        return {"I", "C\xF3"
                     "digos alterado com sucesso, imprima os itns se desejar no 3\xBA "
                     "passo!"};
    return {"C", "Processamento conclu\xED"
                 "do com " +
                     std::to_string(resultado.itensComErro) +
                     " item(ns) com erro no banco de dados. Veja os itens n\xE3"
                     "o alterados no "
                     "3\xBA passo!"};
}
