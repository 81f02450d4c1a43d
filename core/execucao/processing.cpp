#include "core/execucao/processing.h"

#include "core/execucao/lotes.h"

#include "core/base/cp1252.h"
#include "db/Errors.h"

#include <functional>

namespace {

using db::Comando;
using db::Desfecho;
constexpr auto Abre = Comando::Tipo::Abre;

// After a failed update (or its COMMIT) the transaction is answered with ROLLBACK on the
// same object. A ROLLBACK that fails leaves the transaction in an unknown state and ends
// the run; the user then sees first what went wrong and then what the ROLLBACK said.
void desfaz(db::Query& q, const Desfecho& causa) {
    try {
        q.setSQL("ROLLBACK");
        q.execSQL();
    } catch (const std::exception& e) {
        if (!causa.erro)
            throw;
        throw db::SqlError(causa.mensagem() + "\n" + e.what(), causa.codigo());
    }
}

// Runs the statements before `corte`, then `entre` when all of them succeeded, then the rest,
// with one outcome for the whole sequence as if it had gone at once. An undo script must
// hold a transaction's rows before its COMMIT can reach the server: once the whole sequence
// has been sent, the server may commit it after the program has died.
Desfecho executaEmDuasPartes(db::ConexaoZeos& conexao, const std::vector<Comando>& comandos,
                             std::size_t corte, const std::function<void()>& entre) {
    if (corte == Desfecho::npos || corte >= comandos.size())
        return conexao.executaEmOrdem(comandos);
    Desfecho d =
        conexao.executaEmOrdem(std::vector<Comando>(comandos.begin(), comandos.begin() + corte));
    if (!d.ok())
        return d;
    try {
        entre();
    } catch (...) {
        // The record of the rows could not be kept: the transaction must not go on to its
        // COMMIT, and must not stay open on a session that outlives the run either.
        try {
            comandos.front().query->setSQL("ROLLBACK");
            comandos.front().query->execSQL();
        } catch (const std::exception&) {
            // A session that cannot take a ROLLBACK has lost its transaction with it.
        }
        throw;
    }
    Desfecho resto =
        conexao.executaEmOrdem(std::vector<Comando>(comandos.begin() + corte, comandos.end()));
    if (!resto.ok())
        resto.falhou += corte;
    resto.enviados += corte;
    resto.linhas.insert(resto.linhas.begin(), d.linhas.begin(), d.linhas.end());
    return resto;
}

} // namespace

std::string DescricaoItem(const std::string& codAtual, const std::string& codAnterior,
                          const std::string& nome) {
    return codAtual + " / " + codAnterior + " (" + nome + ")";
}

void ObservadoresExecucao::inicio(TipoArquivo t, bool a, bool p, std::size_t n) {
    for (auto* o : lista_)
        o->inicio(t, a, p, n);
}
bool ObservadoresExecucao::querRegistroAnterior() const {
    for (auto* o : lista_)
        if (o->querRegistroAnterior())
            return true;
    return false;
}
void ObservadoresExecucao::registroAnterior(const ItemExecucao& i, const db::Query& q) {
    for (auto* o : lista_)
        o->registroAnterior(i, q);
}
void ObservadoresExecucao::registroEfetivado(const ItemExecucao& i) {
    for (auto* o : lista_)
        o->registroEfetivado(i);
}
void ObservadoresExecucao::buscaLida(const ItemExecucao& i, const db::Query& q) {
    for (auto* o : lista_)
        o->buscaLida(i, q);
}
std::string ObservadoresExecucao::colunasLinhasTroca() const {
    for (auto* o : lista_) {
        std::string c = o->colunasLinhasTroca();
        if (!c.empty())
            return c;
    }
    return {};
}
void ObservadoresExecucao::linhasTroca(const ItemExecucao& i, const db::Query& q) {
    for (auto* o : lista_)
        o->linhasTroca(i, q);
}
void ObservadoresExecucao::trocaEfetivada(const ItemExecucao& i, unsigned long long n,
                                          const std::string& l) {
    for (auto* o : lista_)
        o->trocaEfetivada(i, n, l);
}
void ObservadoresExecucao::falha(const FalhaItem& f) {
    for (auto* o : lista_)
        o->falha(f);
}
void ObservadoresExecucao::itemConcluido(const ItemExecucao& i) {
    for (auto* o : lista_)
        o->itemConcluido(i);
}
void ObservadoresExecucao::envioRepetido(const ItemExecucao& i) {
    for (auto* o : lista_)
        o->envioRepetido(i);
}
bool ObservadoresExecucao::pararSolicitado() {
    for (auto* o : lista_)
        if (o->pararSolicitado())
            return true;
    return false;
}

namespace {

// What is decided without the server: an empty or blank old code would match every Unimed
// price row that has no code yet and give them all this item's code and registration; a
// price the run refuses to send would leave the item half done had its registration gone
// first. Either way nothing of the item is sent. Sets the price to paste otherwise.
std::optional<std::pair<EtapaFalha, std::string>> recusaSemServidor(ItemExecucao& item,
                                                                    bool comPreco) {
    if (CodigoVazio(item.antigo))
        return std::pair{EtapaFalha::CodigoVazio, MensagemCodigoVazio()};
    if (comPreco) {
        std::string preco = PrecoParaSQL(item.campos.preco);
        if (preco.empty())
            return std::pair{EtapaFalha::Troca, MensagemPrecoInvalido(item.campos.preco)};
        item.preco = std::move(preco);
    }
    return std::nullopt;
}

ItemExecucao leItem(const ItemTable& tabela, std::size_t indice, bool avante) {
    ItemExecucao item;
    item.indice = indice;
    item.campos = LeCampos(tabela);
    item.antigo = CodigoAntigo(item.campos, avante);
    item.novo = CodigoNovo(item.campos, avante);
    return item;
}

// The registration update in a transaction of its own, then the look-up of the price rows
// that carry the old code; both travel in one sequence.
void registroEBusca(ContextoLotes& c, const ItemExecucao& item) {
    db::ConexaoZeos& conexao = c.consultas.conexao;
    ConsultasProcessamento& consultas = c.consultas;
    ObservadorExecucao& obs = c.obs;
    const TipoArquivo tipo = c.tipo;
    auto registraFalha = [&](EtapaFalha etapa, const std::string& mensagem,
                             bool desconhecido = false) {
        c.apuracao.falha(item, etapa, mensagem, desconhecido);
    };
    db::Query& qyRegistroAnterior = c.qyRegistroAnterior;
    const bool leRegistroAnterior = c.leRegistroAnterior;
    const std::string antigo = conexao.escape(item.antigo);
    const std::string codAnterior = conexao.escape(item.campos.codAnterior);
    // The registration update matches the previous code in both directions; an empty or
    // blank one would overwrite the registration of every uncoded row's catalogue item.
    const bool comRegistro = !CodigoVazio(item.campos.codAnterior);

    std::vector<Comando> registro;
    std::size_t iAnterior = Desfecho::npos;
    if (comRegistro) {
        registro.push_back({&consultas.qyTemp, "SET AUTOCOMMIT = 0"});
        registro.push_back({&consultas.qyTemp, "START TRANSACTION"});
        if (leRegistroAnterior) {
            iAnterior = registro.size();
            registro.push_back({&qyRegistroAnterior, SqlRegistroAnterior(tipo, codAnterior), Abre});
        }
        registro.push_back({&consultas.qyTemp,
                            SqlRegistro(tipo, conexao.escape(item.campos.registro), codAnterior)});
        registro.push_back({&consultas.qyTemp, "COMMIT"});
    }
    const std::size_t iCommit = registro.size() - (comRegistro ? 1 : 0);
    const std::size_t iBusca = registro.size();
    registro.push_back({&consultas.qyBusca, SqlBusca(tipo, antigo), Abre});

    Desfecho d = executaEmDuasPartes(conexao, registro,
                                     iAnterior == Desfecho::npos ? iAnterior : iAnterior + 1,
                                     [&] { obs.registroAnterior(item, qyRegistroAnterior); });
    if (!d.ok() && (d.falhou == iBusca || d.falhou < 2)) {
        // Everything before the look-up succeeded, its COMMIT included.
        if (comRegistro && d.falhou == iBusca)
            obs.registroEfetivado(item);
        // Sent together, the update and its COMMIT may have run before the connection
        // went away on an earlier reply.
        if (comRegistro && d.falhou < 2 && db::conexaoPerdida(d.codigo()) && d.enviados > iCommit)
            registraFalha(EtapaFalha::Registro, d.mensagem(), true);
        d.relanca();
    }
    if (!comRegistro) {
        registraFalha(EtapaFalha::Registro, MensagemSemRegistro());
    } else if (d.ok()) {
        obs.registroEfetivado(item);
    } else {
        registraFalha(EtapaFalha::Registro, d.mensagem(),
                      d.enviados > iCommit && db::conexaoPerdida(d.codigo()));
        desfaz(consultas.qyTemp, d);
        // The look-up never went: send it on its own.
        Desfecho busca = conexao.executaEmOrdem({registro[iBusca]});
        if (!busca.ok())
            busca.relanca();
    }
}

// The code update (and price) of the rows the look-up found, in its own transaction; the
// item's line goes to the listing once that is committed.
void troca(ContextoLotes& c, const ItemExecucao& item) {
    db::ConexaoZeos& conexao = c.consultas.conexao;
    ConsultasProcessamento& consultas = c.consultas;
    ObservadorExecucao& obs = c.obs;
    const TipoArquivo tipo = c.tipo;
    const EsquemaRamo& esquema = EsquemaDe(tipo);
    auto registraFalha = [&](EtapaFalha etapa, const std::string& mensagem,
                             bool desconhecido = false) {
        c.apuracao.falha(item, etapa, mensagem, desconhecido);
    };
    const std::string antigo = conexao.escape(item.antigo);
    const std::string novo = conexao.escape(item.novo);
    const std::string& colunasTroca = c.colunasTroca;
    db::Query& qyLinhasTroca = c.qyLinhasTroca;
    Desfecho d;
    std::vector<Comando> troca{{&consultas.qyTroca, "SET AUTOCOMMIT = 0"},
                               {&consultas.qyTroca, "START TRANSACTION"}};
    std::size_t iLinhas = Desfecho::npos;
    if (!colunasTroca.empty()) {
        iLinhas = troca.size();
        troca.push_back({&qyLinhasTroca, SqlLinhasTroca(tipo, antigo, colunasTroca), Abre});
    }
    const std::size_t iUpdate = troca.size();
    troca.push_back(
        {&consultas.qyTroca, SqlTroca(tipo, novo, antigo, item.preco ? &*item.preco : nullptr)});
    troca.push_back({&consultas.qyTroca, "COMMIT"});
    d = executaEmDuasPartes(conexao, troca, iLinhas == Desfecho::npos ? iLinhas : iLinhas + 1,
                            [&] { obs.linhasTroca(item, qyLinhasTroca); });
    if (!d.ok() && d.falhou < 2) {
        if (db::conexaoPerdida(d.codigo()) && d.enviados > iUpdate + 1)
            registraFalha(EtapaFalha::Troca, d.mensagem(), true);
        d.relanca();
    }
    if (!d.ok()) {
        registraFalha(EtapaFalha::Troca, d.mensagem(),
                      d.enviados > iUpdate + 1 && db::conexaoPerdida(d.codigo()));
        desfaz(consultas.qyTroca, d);
    } else if (d.linhas[iUpdate] == 0) {
        // Someone else moved these rows between the look-up and the update: nothing
        // of this item was renumbered by this run.
        registraFalha(EtapaFalha::SemLinhas, MensagemSemLinhas(item.antigo));
    } else {
        // Only a committed rewrite is listed: a rolled-back item must stay visible in
        // the not-altered report instead of passing for done.
        const std::string linha = LinhaAlterado(
            tipo, item.campos, consultas.qyBusca.fieldByName(esquema.descricao),
            esquema.valor ? consultas.qyBusca.fieldByName(esquema.valor) : db::Value());
        c.listagem.push_back(linha);
        ++c.resultado.alterados;
        obs.trocaEfetivada(item, d.linhas[iUpdate], linha);
    }
}

// One item as the specified run sends it: two transactions, the second only when the
// look-up found rows.
void enviaItem(ContextoLotes& c, const ItemExecucao& item) {
    registroEBusca(c, item);
    c.obs.buscaLida(item, c.consultas.qyBusca);
    if (c.consultas.qyBusca.recordCount() > 0)
        troca(c, item);
}

} // namespace

ResultadoProcessamento ProcessaItens(ItemTable& tabela, Direcao direcao, bool alteraValor,
                                     ConsultasProcessamento& consultas,
                                     std::vector<std::string>& listagem, ProgressSink& progresso,
                                     ObservadorExecucao* observador, const ModoLotes* lotes) {
    const TipoArquivo tipo = tabela.tipo();
    const bool comPreco = tipo == TipoArquivo::Medicamento && alteraValor;
    const bool avante = direcao == Direcao::Avante;
    ObservadorExecucao nenhum;
    ObservadorExecucao& obs = observador ? *observador : nenhum;
    // The registration's previous values are read on a query object of the run's own, so
    // that qyTemp's statements stay exactly what they always were.
    db::Query qyRegistroAnterior(consultas.conexao, "qyRegistroAnterior");
    // Likewise the rows a code update rewrites, with qyTroca's statements untouched.
    db::Query qyLinhasTroca(consultas.conexao, "qyLinhasTroca");

    ResultadoProcessamento resultado;
    progresso.setProgress(0);
    progresso.setMaximum(static_cast<int>(tabela.recordCount()));
    for (const std::string& linha : CabecalhoAlterados(tipo))
        listagem.push_back(linha);
    obs.inicio(tipo, avante, comPreco, tabela.recordCount());
    ApuracaoItens apuracao(resultado, obs, progresso);
    // Asked after inicio: what an observer wants read may depend on the run's kind.
    ContextoLotes contexto{tipo,
                           consultas,
                           qyRegistroAnterior,
                           qyLinhasTroca,
                           obs.querRegistroAnterior(),
                           obs.colunasLinhasTroca(),
                           obs,
                           apuracao,
                           resultado,
                           listagem};
    std::optional<EnvioEmLotes> envio;
    if (lotes)
        envio.emplace(*lotes, contexto);

    std::size_t indice = 0;
    for (tabela.first(); !tabela.eof(); tabela.next()) {
        // A grouped run stops between groups: an open group's items are sent and committed.
        if ((!envio || envio->vazio()) && obs.pararSolicitado()) {
            resultado.interrompido = true;
            break;
        }
        ItemExecucao item = leItem(tabela, indice++, avante);
        // An item whose code was not rewritten (refused, skipped, nothing matched) is left
        // for the not-altered report; a failed registration alone is not.
        if (const auto recusa = recusaSemServidor(item, comPreco)) {
            if (envio) {
                envio->recusado(item, recusa->first, recusa->second);
            } else {
                apuracao.falha(item, recusa->first, recusa->second);
                apuracao.conclui(item);
            }
        } else if (envio) {
            envio->adiciona(item);
        } else {
            enviaItem(contexto, item);
            apuracao.conclui(item);
        }
    }
    if (envio)
        envio->termina();
    return resultado;
}

MensagemFinal MensagemFimProcessamento(const ResultadoProcessamento& resultado) {
    if (resultado.itensErroTroca == 0 && resultado.itensErroSoRegistro == 0)
        return {"I", Cp1252("Códigos alterado com sucesso, imprima os itns se desejar no 3º "
                            "passo!")};
    // Only items whose code was not rewritten are left for the not-altered report; a failed
    // registration alone must not send the user looking for them there.
    std::string texto;
    if (resultado.itensErroTroca > 0)
        texto =
            Cp1252("Processamento concluído com ") + std::to_string(resultado.itensErroTroca) +
            Cp1252(
                " item(ns) com erro no banco de dados. Veja os itens não alterados no 3º passo!");
    else
        texto = Cp1252("Processamento concluído.");
    if (resultado.itensErroSoRegistro > 0)
        texto += " O Registro ANVISA de " + std::to_string(resultado.itensErroSoRegistro) +
                 Cp1252(" item(ns) não foi gravado por erro no banco de dados; a troca de códigos "
                        "desses itens não foi afetada.");
    return {"C", texto};
}
