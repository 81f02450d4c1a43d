#pragma once
// A grouped run: the same run, sent another way. Items whose statements can reach no price
// row send nothing; the others share a transaction of up to kItensPorLote items or
// kMsPorLote milliseconds, each step of an item (registration, code update) behind a
// savepoint of its own, so a failing step goes back alone and is reported as the run
// always reports it. The statements, the rules and the listing lines are the run's own.
#include "core/execucao/processing.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A commit waits for the log to reach the disk (1 to 3 ms here), an item's statements take
// a fraction of a millisecond: at 200 items the commit is a few percent of a group, and a
// deadlock or a lost COMMIT reply concerns at most 200 items.
inline constexpr std::size_t kItensPorLote = 200;
// Rows stay locked until their group commits: other users of Clovia who touch one of them
// wait at most about this long.
inline constexpr long kMsPorLote = 100;

struct ModoLotes {
    // AlcancePorItem of the run's items, in the walk's order: (registration, look-up).
    std::vector<std::pair<bool, bool>> alcance;
    std::size_t itensPorLote = kItensPorLote;
    std::chrono::milliseconds tempoPorLote{kMsPorLote};
};

// The run's account of its items, whichever way they are sent: failures as reported, the
// counts, the progress and the observers' calls that end an item.
class ApuracaoItens {
public:
    ApuracaoItens(ResultadoProcessamento& r, ObservadorExecucao& obs, ProgressSink& p)
        : resultado_(r), obs_(obs), progresso_(p) {}
    void falha(const ItemExecucao& item, EtapaFalha etapa, const std::string& mensagem,
               bool desconhecido = false);
    void conclui(const ItemExecucao& item);

private:
    ResultadoProcessamento& resultado_;
    ObservadorExecucao& obs_;
    ProgressSink& progresso_;
    bool falhouRegistro_ = false, falhouCodigo_ = false;
};

// What the grouped sending borrows from the run.
struct ContextoLotes {
    TipoArquivo tipo;
    ConsultasProcessamento& consultas;
    db::Query& qyRegistroAnterior;
    db::Query& qyLinhasTroca;
    bool leRegistroAnterior;
    std::string colunasTroca;
    ObservadorExecucao& obs;
    ApuracaoItens& apuracao;
    ResultadoProcessamento& resultado;
    std::vector<std::string>& listagem;
};

class EnvioEmLotes {
public:
    EnvioEmLotes(const ModoLotes& modo, ContextoLotes& ctx) : modo_(modo), c_(ctx) {}
    // No transaction is open: the walk may stop here.
    bool vazio() const { return !transacao_; }
    // An item refused before any statement (empty code, refused price): reported in its turn.
    void recusado(const ItemExecucao& item, EtapaFalha etapa, const std::string& mensagem);
    // An item to send; it is reported when its group's COMMIT returns.
    void adiciona(const ItemExecucao& item);
    // Commits and reports what is pending.
    void termina();

private:
    struct Pendente {
        ItemExecucao item;
        bool recusado = false;
        EtapaFalha etapaRecusa = EtapaFalha::Troca;
        std::string recusa;
        bool registroEnviado = false, registroFalhou = false;
        std::string erroRegistro;
        bool trocaEnviada = false, trocaFalhou = false;
        std::string erroTroca;
        unsigned long long linhas = 0;
        std::string linha;
        bool lidoParaDesfazer = false; // rows were handed to the observers
    };
    enum class Passo { Ok, Falhou, TransacaoPerdida };

    void envia(Pendente& p);
    bool registroEBusca(Pendente& p, bool busca);
    db::Desfecho buscaDepoisDoRegistro(const db::Comando& busca, std::size_t posicao);
    void commitDoRegistro(Pendente& p);
    void troca(Pendente& p);
    Passo voltaAo(const char* savepoint, const db::Desfecho& d);
    void abre();
    void fecha();
    void reporta(Pendente& p, bool concluir);
    // The COMMIT's reply never came: what the item sent is named "state unknown".
    void reportaIncerto(Pendente& p, const std::string& mensagem);
    void refazUmAUm();
    [[noreturn]] void aborta(const db::Desfecho& d);
    [[noreturn]] void perdeTudo(const db::Desfecho& d);
    template <class F> void protege(F&& f);

    const ModoLotes& modo_;
    ContextoLotes& c_;
    std::vector<Pendente> fila_;
    bool transacao_ = false;
    bool umAUm_ = false; // re-sending a group: one item per transaction
    std::size_t enviados_ = 0;
    std::chrono::steady_clock::time_point inicio_;
};
