#pragma once
// The code update run: for every item of a loaded code table, the registration update, the
// look-up of the Unimed price rows that carry the old code, the code update and the altered
// listing. The window, the command line tool, the tests and the benchmarks all call this
// same code; none of it touches a widget.
// Failures: ProcessaItens throws db::SqlError; an item's own refused statement is a FalhaItem.
#include "core/arquivo/itemtable.h"
#include "core/base/progress.h"
#include "core/execucao/regras.h"
#include "db/ConexaoZeos.h"

#include <optional>
#include <string>
#include <vector>

// The window owns the session and its query objects; the run only borrows them.
struct ConsultasProcessamento {
    db::ConexaoZeos& conexao;
    db::Query& qyTemp;  // registration update and its transaction
    db::Query& qyBusca; // look-up; its last result stays open after the run
    db::Query& qyTroca; // code update and its transaction
};

enum class EtapaFalha {
    Registro,    // the registration update or its COMMIT
    Troca,       // the code update, its COMMIT, or a price that cannot be sent
    CodigoVazio, // skipped before any statement: its old code is empty
    SemLinhas    // the code update committed but matched no row
};

struct FalhaItem {
    std::string codAtual;
    std::string codAnterior;
    std::string nomeComercial;
    EtapaFalha etapa;
    std::string mensagem; // "SQL Error: ..." as the session threw it, or the run's own reason
    // The connection went away after the COMMIT was sent and before its reply: the update
    // may or may not have been committed. The run is aborted right after.
    bool estadoDesconhecido = false;
    std::size_t indice = 0; // the item's position in the walk, as ItemExecucao::indice
};

struct ResultadoProcessamento {
    int itens = 0;        // items walked
    int alterados = 0;    // lines appended to the altered listing
    int itensComErro = 0; // items with at least one failure (or skipped)
    // The two kinds apart, as they end differently: an item whose code was not rewritten
    // (refused, skipped, matched nothing) is left for the not-altered report; one whose
    // registration update alone failed had its code dealt with as usual and shows only here.
    int itensErroTroca = 0;
    int itensErroSoRegistro = 0;
    std::vector<FalhaItem> falhas; // in the order they happened; an item may fail twice
    bool interrompido = false;     // stopped on request between two items
};

// "CURRENT / PREVIOUS (NAME)": how both front ends name an item in their messages.
std::string DescricaoItem(const std::string& codAtual, const std::string& codAnterior,
                          const std::string& nome);

// One item as the run sees it, for observers.
struct ItemExecucao {
    std::size_t indice = 0; // position in the walk, from 0
    CamposItem campos;
    std::string antigo; // the code searched for, in the run's direction (not escaped)
    std::string novo;   // the code written
    // The price pasted into the code update (PrecoParaSQL), when the run writes it.
    std::optional<std::string> preco;
};

// Watches one run. The run stays the only walk over the items; listings written as the run
// goes, the undo script, progress shown elsewhere and stop requests hang on these calls.
// Every call happens on the run's own thread, between statements.
class ObservadorExecucao {
public:
    virtual ~ObservadorExecucao() = default;
    virtual void inicio(TipoArquivo /*tipo*/, bool /*avante*/, bool /*comPreco*/,
                        std::size_t /*total*/) {}
    // Asked once per run: should each registration transaction first read the catalogue rows
    // whose registration it is about to overwrite (one more SELECT on qyTemp)?
    virtual bool querRegistroAnterior() const { return false; }
    // Those rows (key, registration), read inside the item's registration transaction and
    // delivered before its update and COMMIT are sent, so that a record of them can be safe
    // on disk whatever happens to the program afterwards.
    virtual void registroAnterior(const ItemExecucao&, const db::Query& /*linhas*/) {}
    // The item's registration update was committed.
    virtual void registroEfetivado(const ItemExecucao&) {}
    // The look-up's rows (every column of the price rows), before the code update.
    virtual void buscaLida(const ItemExecucao&, const db::Query& /*busca*/) {}
    // Asked once per run: a select list over the price rows (table name as in the statements)
    // makes each code update transaction first read, and lock, every row it is about to
    // rewrite, catalogue row or not (one more SELECT, on a query object of the run's own).
    // Empty: nothing more is read.
    virtual std::string colunasLinhasTroca() const { return {}; }
    // Those rows, read inside the item's code update transaction and delivered before the
    // update and its COMMIT are sent; trocaEfetivada or falha follow, as the transaction
    // ends.
    virtual void linhasTroca(const ItemExecucao&, const db::Query& /*linhas*/) {}
    // The code update was committed and matched `linhas` rows; `linha` went to the listing.
    virtual void trocaEfetivada(const ItemExecucao&, unsigned long long /*linhas*/,
                                const std::string& /*linha*/) {}
    // A failure or a skipped item, as it happens (also the one that then aborts the run
    // with its state unknown).
    virtual void falha(const FalhaItem&) {}
    // Everything of the item is over, committed or rolled back.
    virtual void itemConcluido(const ItemExecucao&) {}
    // Grouped runs only: what was sent of the item went back with its group's transaction
    // (a deadlock, say), rows read for it included; it is sent again, on its own.
    virtual void envioRepetido(const ItemExecucao&) {}
    // Asked before each item: true ends the run there, before anything of that item is sent.
    virtual bool pararSolicitado() { return false; }
};

// Several observers of one run, called in the order they were added.
class ObservadoresExecucao : public ObservadorExecucao {
public:
    void adiciona(ObservadorExecucao* o) {
        if (o)
            lista_.push_back(o);
    }
    void inicio(TipoArquivo t, bool a, bool p, std::size_t n) override;
    bool querRegistroAnterior() const override;
    void registroAnterior(const ItemExecucao& i, const db::Query& q) override;
    void registroEfetivado(const ItemExecucao& i) override;
    void buscaLida(const ItemExecucao& i, const db::Query& q) override;
    std::string colunasLinhasTroca() const override;
    void linhasTroca(const ItemExecucao& i, const db::Query& q) override;
    void trocaEfetivada(const ItemExecucao& i, unsigned long long n, const std::string& l) override;
    void falha(const FalhaItem& f) override;
    void itemConcluido(const ItemExecucao& i) override;
    void envioRepetido(const ItemExecucao& i) override;
    bool pararSolicitado() override;

private:
    std::vector<ObservadorExecucao*> lista_;
};

// The table's kind picks the medicine or material branch; the material branch ignores
// alteraValor.
//
// Appends the four header lines and then one line per item whose code update was
// committed, as it goes, so an aborted run leaves the lines so far. A failing update or
// COMMIT is rolled back and the run goes on; anything else (the transaction statements,
// the look-up, a ROLLBACK, a lost connection) aborts by letting the exception out, and
// whatever was committed stays committed. When a ROLLBACK fails after a failed update, the
// exception's text is the update's error with the ROLLBACK's on a second line.
//
// With `lotes` the same run is sent in groups (core/execucao/lotes.h): items that can reach no
// row send nothing, the others share transactions of several items.
struct ModoLotes;
ResultadoProcessamento ProcessaItens(ItemTable& tabela, Direcao direcao, bool alteraValor,
                                     ConsultasProcessamento& consultas,
                                     std::vector<std::string>& listagem, ProgressSink& progresso,
                                     ObservadorExecucao* observador = nullptr,
                                     const ModoLotes* lotes = nullptr);

// The end message as the message dialog takes it: kind letter and text (Windows-1252);
// its only button is OK.
struct MensagemFinal {
    std::string tipo;
    std::string texto;
};

MensagemFinal MensagemFimProcessamento(const ResultadoProcessamento& resultado);
