#include "core/execucao/lotes.h"

#include "db/Errors.h"

namespace {

using db::Comando;
using db::Desfecho;
constexpr auto Abre = Comando::Tipo::Abre;

// The server rolled the whole transaction back (ER_LOCK_DEADLOCK), or a savepoint is gone
// because its transaction went with it (ER_SP_DOES_NOT_EXIST).
constexpr unsigned kDeadlock = 1213;
constexpr unsigned kSemSavepoint = 1305;

const char* const kSavepointRegistro = "codrex_registro";
const char* const kSavepointTroca = "codrex_troca";

} // namespace

// An observer that cannot keep what it was given (the undo script's disk is full): nothing
// of the group may reach its COMMIT, nor stay open on a session that outlives the run.
template <class F> void EnvioEmLotes::protege(F&& f) {
    try {
        f();
    } catch (...) {
        fila_.clear();
        transacao_ = false;
        try {
            c_.consultas.qyTemp.setSQL("ROLLBACK");
            c_.consultas.qyTemp.execSQL();
        } catch (const std::exception&) {
            // A session that cannot take a ROLLBACK has lost its transaction with it.
        }
        throw;
    }
}

void ApuracaoItens::falha(const ItemExecucao& item, EtapaFalha etapa, const std::string& mensagem,
                          bool desconhecido) {
    FalhaItem f{item.campos.codAtual,
                item.campos.codAnterior,
                item.campos.nomeComercial,
                etapa,
                mensagem,
                desconhecido,
                item.indice};
    resultado_.falhas.push_back(f);
    obs_.falha(f);
    (etapa == EtapaFalha::Registro ? falhouRegistro_ : falhouCodigo_) = true;
}

void ApuracaoItens::conclui(const ItemExecucao& item) {
    if (falhouCodigo_)
        ++resultado_.itensErroTroca;
    else if (falhouRegistro_)
        ++resultado_.itensErroSoRegistro;
    if (falhouRegistro_ || falhouCodigo_)
        ++resultado_.itensComErro;
    ++resultado_.itens;
    progresso_.step();
    obs_.itemConcluido(item);
    falhouRegistro_ = falhouCodigo_ = false;
}

void EnvioEmLotes::recusado(const ItemExecucao& item, EtapaFalha etapa,
                            const std::string& mensagem) {
    Pendente p;
    p.item = item;
    p.recusado = true;
    p.etapaRecusa = etapa;
    p.recusa = mensagem;
    if (!transacao_) {
        reporta(p, true);
        return;
    }
    fila_.push_back(std::move(p));
}

void EnvioEmLotes::adiciona(const ItemExecucao& item) {
    const auto [registro, busca] = modo_.alcance.at(item.indice);
    Pendente p;
    p.item = item;
    if (!(registro && !CodigoVazio(item.campos.codAnterior)) && !busca) {
        // Nothing of it can match a row: its outcome is known without a statement.
        if (transacao_)
            fila_.push_back(std::move(p));
        else
            reporta(p, true);
        return;
    }
    if (!transacao_)
        abre();
    fila_.push_back(std::move(p));
    envia(fila_.back());
    if (!transacao_)
        return; // the group was sent again item by item
    ++enviados_;
    if (umAUm_ || enviados_ >= modo_.itensPorLote ||
        std::chrono::steady_clock::now() - inicio_ >= modo_.tempoPorLote)
        fecha();
}

void EnvioEmLotes::termina() {
    if (transacao_)
        fecha();
}

void EnvioEmLotes::abre() {
    db::Query& q = c_.consultas.qyTemp;
    const Desfecho d = c_.consultas.conexao.executaEmOrdem(
        {{&q, "SET AUTOCOMMIT = 0"}, {&q, "START TRANSACTION"}});
    if (!d.ok())
        d.relanca();
    transacao_ = true;
    enviados_ = 0;
    inicio_ = std::chrono::steady_clock::now();
}

// After a failing step: back to the step's savepoint. A transaction the server already rolled
// back as a whole (a deadlock) takes the group with it; when the transaction holds this one
// step alone, that is simply the step failing.
EnvioEmLotes::Passo EnvioEmLotes::voltaAo(const char* savepoint, const Desfecho& d) {
    if (d.codigo() == kDeadlock)
        return umAUm_ ? Passo::Falhou : Passo::TransacaoPerdida;
    db::Query& q = savepoint == kSavepointRegistro ? c_.consultas.qyTemp : c_.consultas.qyTroca;
    const Desfecho v = c_.consultas.conexao.executaEmOrdem({{&q, SqlVoltaSavepoint(savepoint)}});
    if (v.ok())
        return Passo::Falhou;
    if (db::conexaoPerdida(v.codigo()))
        perdeTudo(v);
    if (v.codigo() == kSemSavepoint)
        return umAUm_ ? Passo::Falhou : Passo::TransacaoPerdida;
    // As a failing ROLLBACK: the step's error first, then what the server said to going back.
    fila_.clear();
    transacao_ = false;
    throw db::SqlError(d.mensagem() + "\n" + v.mensagem(), d.codigo());
}

void EnvioEmLotes::envia(Pendente& p) {
    const bool busca = modo_.alcance[p.item.indice].second;
    if (!registroEBusca(p, busca))
        return; // the group was sent again item by item
    if (!busca)
        return;
    protege([&] { c_.obs.buscaLida(p.item, c_.consultas.qyBusca); });
    if (c_.consultas.qyBusca.recordCount() >= 1)
        troca(p);
}

// Registration and look-up in one round trip; the rows the registration overwrites are read
// first, inside the transaction, and reach the observers before any COMMIT. False when the
// transaction was lost and the group went again item by item.
bool EnvioEmLotes::registroEBusca(Pendente& p, bool busca) {
    db::ConexaoZeos& conexao = c_.consultas.conexao;
    const bool registro =
        modo_.alcance[p.item.indice].first && !CodigoVazio(p.item.campos.codAnterior);
    const std::string codAnterior = conexao.escape(p.item.campos.codAnterior);
    std::vector<Comando> a;
    std::size_t iAnterior = Desfecho::npos, iBusca = Desfecho::npos;
    if (registro) {
        a.push_back({&c_.consultas.qyTemp, SqlSavepoint(kSavepointRegistro)});
        if (c_.leRegistroAnterior) {
            iAnterior = a.size();
            a.push_back({&c_.qyRegistroAnterior, SqlRegistroAnterior(c_.tipo, codAnterior), Abre});
        }
        a.push_back({&c_.consultas.qyTemp,
                     SqlRegistro(c_.tipo, conexao.escape(p.item.campos.registro), codAnterior)});
        p.registroEnviado = true;
    }
    if (busca) {
        iBusca = a.size();
        a.push_back(
            {&c_.consultas.qyBusca, SqlBusca(c_.tipo, conexao.escape(p.item.antigo)), Abre});
    }
    Desfecho d = conexao.executaEmOrdem(a);
    if (!d.ok() && db::conexaoPerdida(d.codigo()))
        perdeTudo(d);
    if (iAnterior != Desfecho::npos && (d.ok() || d.falhou > iAnterior)) {
        protege([&] { c_.obs.registroAnterior(p.item, c_.qyRegistroAnterior); });
        p.lidoParaDesfazer = true;
    }
    if (!d.ok() && d.falhou == 0)
        aborta(d);
    if (!d.ok() && d.falhou != iBusca) {
        if (voltaAo(kSavepointRegistro, d) == Passo::TransacaoPerdida) {
            refazUmAUm();
            return false;
        }
        p.registroFalhou = true;
        p.erroRegistro = d.mensagem();
        // A refused registration is the item's own failure, reported in its turn; only the
        // look-up's outcome decides whether the run goes on.
        d = busca ? buscaDepoisDoRegistro(a[iBusca], iBusca) : Desfecho{};
    }
    if (!d.ok()) {
        // The look-up failing ends the run, as it always did; a deadlock ends the group only.
        if (d.codigo() == kDeadlock && !umAUm_) {
            refazUmAUm();
            return false;
        }
        aborta(d);
    }
    if (umAUm_ && p.registroEnviado && !p.registroFalhou)
        commitDoRegistro(p);
    return true;
}

// The registration failed and went back to its savepoint: the look-up goes on its own.
Desfecho EnvioEmLotes::buscaDepoisDoRegistro(const Comando& busca, std::size_t posicao) {
    Desfecho d = c_.consultas.conexao.executaEmOrdem({busca});
    if (!d.ok()) {
        if (db::conexaoPerdida(d.codigo()))
            perdeTudo(d);
        d.falhou = posicao;
    }
    return d;
}

// Sent again on its own, the registration is its own transaction, as it always was.
void EnvioEmLotes::commitDoRegistro(Pendente& p) {
    const Desfecho c =
        c_.consultas.conexao.executaEmOrdem({{&c_.consultas.qyTemp, "COMMIT"}});
    if (c.ok())
        return;
    if (db::conexaoPerdida(c.codigo())) {
        c_.apuracao.falha(p.item, EtapaFalha::Registro, c.mensagem(), true);
        fila_.clear();
        transacao_ = false;
        c.relanca();
    }
    p.registroFalhou = true;
    p.erroRegistro = c.mensagem();
}

// The code update behind its savepoint, with the rows it overwrites read first for the
// observers; the listing line is made from the look-up's first row.
void EnvioEmLotes::troca(Pendente& p) {
    db::ConexaoZeos& conexao = c_.consultas.conexao;
    const std::string antigo = conexao.escape(p.item.antigo);
    std::vector<Comando> b{{&c_.consultas.qyTroca, SqlSavepoint(kSavepointTroca)}};
    std::size_t iLinhas = Desfecho::npos;
    if (!c_.colunasTroca.empty()) {
        iLinhas = b.size();
        b.push_back({&c_.qyLinhasTroca, SqlLinhasTroca(c_.tipo, antigo, c_.colunasTroca), Abre});
    }
    const std::size_t iUpdate = b.size();
    b.push_back({&c_.consultas.qyTroca, SqlTroca(c_.tipo, conexao.escape(p.item.novo), antigo,
                                                 p.item.preco ? &*p.item.preco : nullptr)});
    p.trocaEnviada = true;
    const Desfecho d = conexao.executaEmOrdem(b);
    if (!d.ok() && db::conexaoPerdida(d.codigo()))
        perdeTudo(d);
    if (iLinhas != Desfecho::npos && (d.ok() || d.falhou > iLinhas)) {
        protege([&] { c_.obs.linhasTroca(p.item, c_.qyLinhasTroca); });
        p.lidoParaDesfazer = true;
    }
    if (!d.ok()) {
        if (d.falhou == 0)
            aborta(d);
        if (voltaAo(kSavepointTroca, d) == Passo::TransacaoPerdida) {
            refazUmAUm();
            return;
        }
        p.trocaFalhou = true;
        p.erroTroca = d.mensagem();
        return;
    }
    p.linhas = d.linhas[iUpdate];
    if (p.linhas > 0) {
        const EsquemaRamo& e = EsquemaDe(c_.tipo);
        p.linha =
            LinhaAlterado(c_.tipo, p.item.campos, c_.consultas.qyBusca.fieldByName(e.descricao),
                          e.valor ? c_.consultas.qyBusca.fieldByName(e.valor) : db::Value());
    }
}

void EnvioEmLotes::fecha() {
    const Desfecho d = c_.consultas.conexao.executaEmOrdem({{&c_.consultas.qyTemp, "COMMIT"}});
    transacao_ = false;
    std::vector<Pendente> grupo = std::move(fila_);
    fila_.clear();
    if (!d.ok()) {
        if (db::conexaoPerdida(d.codigo())) {
            // Committed or not, nobody can tell: every item of the group is named.
            for (Pendente& p : grupo)
                reportaIncerto(p, d.mensagem());
            d.relanca();
        }
        if (!umAUm_) {
            // The server refused the COMMIT and kept nothing: the items go again, one by one.
            fila_ = std::move(grupo);
            transacao_ = true;
            refazUmAUm();
            return;
        }
        for (Pendente& p : grupo)
            if (p.trocaEnviada && !p.trocaFalhou) {
                p.trocaFalhou = true;
                p.erroTroca = d.mensagem();
            }
    }
    for (Pendente& p : grupo)
        reporta(p, true);
}

void EnvioEmLotes::reporta(Pendente& p, bool concluir) {
    ApuracaoItens& a = c_.apuracao;
    if (p.recusado) {
        a.falha(p.item, p.etapaRecusa, p.recusa);
    } else {
        if (CodigoVazio(p.item.campos.codAnterior))
            a.falha(p.item, EtapaFalha::Registro, MensagemSemRegistro());
        else if (p.registroFalhou)
            a.falha(p.item, EtapaFalha::Registro, p.erroRegistro);
        else
            c_.obs.registroEfetivado(p.item);
        if (p.trocaEnviada) {
            if (p.trocaFalhou) {
                a.falha(p.item, EtapaFalha::Troca, p.erroTroca);
            } else if (p.linhas == 0) {
                a.falha(p.item, EtapaFalha::SemLinhas, MensagemSemLinhas(p.item.antigo));
            } else {
                c_.listagem.push_back(p.linha);
                ++c_.resultado.alterados;
                c_.obs.trocaEfetivada(p.item, p.linhas, p.linha);
            }
        }
    }
    if (concluir)
        a.conclui(p.item);
}

void EnvioEmLotes::reportaIncerto(Pendente& p, const std::string& mensagem) {
    ApuracaoItens& a = c_.apuracao;
    if (p.recusado) {
        a.falha(p.item, p.etapaRecusa, p.recusa);
        return;
    }
    if (CodigoVazio(p.item.campos.codAnterior))
        a.falha(p.item, EtapaFalha::Registro, MensagemSemRegistro());
    else if (p.registroFalhou)
        a.falha(p.item, EtapaFalha::Registro, p.erroRegistro);
    else if (p.registroEnviado && !umAUm_)
        a.falha(p.item, EtapaFalha::Registro, mensagem, true);
    else
        c_.obs.registroEfetivado(p.item);
    if (!p.trocaEnviada)
        return;
    if (p.trocaFalhou)
        a.falha(p.item, EtapaFalha::Troca, p.erroTroca);
    else if (p.linhas == 0)
        a.falha(p.item, EtapaFalha::SemLinhas, MensagemSemLinhas(p.item.antigo));
    else
        a.falha(p.item, EtapaFalha::Troca, mensagem, true);
}

void EnvioEmLotes::refazUmAUm() {
    std::vector<Pendente> grupo = std::move(fila_);
    fila_.clear();
    transacao_ = false;
    try {
        c_.consultas.qyTemp.setSQL("ROLLBACK");
        c_.consultas.qyTemp.execSQL();
    } catch (const db::SqlError& e) {
        if (db::conexaoPerdida(e.code()))
            throw;
    }
    for (const Pendente& p : grupo)
        if (p.lidoParaDesfazer)
            c_.obs.envioRepetido(p.item);
    const bool antes = umAUm_;
    umAUm_ = true;
    for (const Pendente& p : grupo) {
        if (p.recusado)
            recusado(p.item, p.etapaRecusa, p.recusa);
        else
            adiciona(p.item);
    }
    umAUm_ = antes;
}

void EnvioEmLotes::aborta(const Desfecho& d) {
    // What the group did so far is committed and reported, as the run always left what it
    // had committed; the item at hand only as far as it went.
    const Desfecho c = c_.consultas.conexao.executaEmOrdem({{&c_.consultas.qyTemp, "COMMIT"}});
    transacao_ = false;
    std::vector<Pendente> grupo = std::move(fila_);
    fila_.clear();
    if (!c.ok() && db::conexaoPerdida(c.codigo())) {
        for (Pendente& p : grupo)
            reportaIncerto(p, c.mensagem());
        c.relanca();
    }
    if (c.ok())
        for (std::size_t k = 0; k < grupo.size(); ++k)
            reporta(grupo[k], k + 1 < grupo.size());
    d.relanca();
}

void EnvioEmLotes::perdeTudo(const Desfecho& d) {
    // No COMMIT of this group was sent: the server keeps nothing of it, and nothing of it
    // was reported as done.
    fila_.clear();
    transacao_ = false;
    d.relanca();
}
