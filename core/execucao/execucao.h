#pragma once
// A processing run with everything around it, in one order whichever front end starts it:
// the database's run lock, the preview and its question, the index and its question, the
// undo script, the run itself with its observers, and the undo script finished however the
// run ended. The window and codrex-cli only answer the questions and show what comes back,
// so both take the same steps in the same order.
// Failures: executa() throws db::SqlError and EstruturaInesperada; a busy lock, a refused
// preview, a lost lock and an unfinished undo script are ResultadoPassos values or the
// interlocutor's calls.
#include "core/desfazer/escritordesfazer.h"
#include "core/execucao/indice.h"
#include "core/execucao/previa.h"
#include "core/execucao/processing.h"
#include "db/ConexaoZeos.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a front end decides and shows between the steps. Every call happens on the caller's
// thread, before the run or after it; nothing here is called during the run.
class InterlocutorExecucao {
public:
    virtual ~InterlocutorExecucao() = default;

    // Whether the run is previewed first (on a connection of its own, SELECTs only).
    virtual bool querPrevia() { return true; }
    // What the preview found; false ends the steps there, with nothing written at all.
    virtual bool seguePrevia(const Previa&) { return true; }
    // Once the preview is accepted: send the run in groups? Asked only when the front end
    // did not choose groups already.
    virtual bool querLotes(const Previa&) { return false; }
    // How far the preview is, after each of its long statements; false skips what it can
    // still skip (the answer to seguePrevia decides the rest).
    virtual bool andamentoPrevia(std::size_t /*feitos*/, std::size_t /*total*/) { return true; }

    // There is no index on the price rows' code column: create it before the run? Asked
    // only when the server could say how long the run would take either way.
    virtual bool criaIndice(const SituacaoIndice&) { return false; }
    virtual void criandoIndice() {}
    virtual void indiceCriado(const ResultadoCriacaoIndice&) {}

    // The run's undo script, opened and ready; nullptr writes none.
    virtual std::unique_ptr<EscritorDesfazer> abreDesfazer() { return nullptr; }
    // The script was finished (path), or could not be (the reason, as thrown).
    virtual void desfazerFinalizado(const std::string& /*caminho*/) {}
    virtual void desfazerIncompleto(const std::string& /*mensagem*/) {}

    // The session and query objects the run sends on, connected; nullptr when there is
    // none (the front end has already said why).
    virtual ConsultasProcessamento* consultas() = 0;
};

enum class FimPassos {
    Executado,        // the run went through (possibly stopped between items)
    BancoOcupado,     // another run holds the database; nothing was sent
    RecusadoNaPrevia, // the answer to the preview was no; nothing was written
    SemSessao         // the run's session could not be had; nothing was written
};

struct ResultadoPassos {
    FimPassos fim = FimPassos::Executado;
    // When another run holds the lock: since when and from where, as far as the server knows.
    std::string ocupadoDesde, ocupadoOrigem;
    std::optional<Previa> previa;
    ResultadoProcessamento processamento;
    // The run stopped before an item because the lock was no longer its own (another run
    // may be writing the same rows), or could not be confirmed: then why, Windows-1252.
    bool travaPerdida = false;
    std::string erroTrava;
};

// "Another run holds this database", in Portuguese (Windows-1252), with since when and
// from which machine as far as the server knows them.
// `depois`: what to do once it has ended.
std::string MensagemBancoOcupado(const std::string& desde, const std::string& origem,
                                 const std::string& depois = "processe o arquivo de novo.");

class PassosExecucao {
public:
    // `avante`: previous code to current code. `alteraValor` as the run takes it.
    PassosExecucao(db::ConnectionSettings servidor, ItemTable& tabela, bool avante,
                   bool alteraValor);

    // Every connection the steps open of their own (the preview's) reports its statements
    // here too; the run's session is the front end's to watch.
    void registraComandos(db::StatementObserver* log) { log_ = log; }
    // How long creating the index waits for other sessions' locks on the price table.
    void esperaIndice(unsigned segundos) { esperaIndice_ = segundos; }
    // The run sent in groups (core/execucao/lotes.h): the same run, without waiting for a
    // commit per item nor sending anything for items that can reach no row.
    void emLotes(bool ligado) { emLotes_ = ligado; }

    // The steps in order. The front end's observers watch the run, the undo writer after
    // them. An exception of the run (a lost connection, a failed ROLLBACK) comes out after
    // the undo script has been finished; the listing keeps the lines written so far.
    // Throws what TravaExecucao throws when the server cannot be reached for the lock.
    ResultadoPassos executa(InterlocutorExecucao& interlocutor,
                            const std::vector<ObservadorExecucao*>& observadores,
                            std::vector<std::string>& listagem, ProgressSink& progresso);

private:
    bool previaAprovada(InterlocutorExecucao& interlocutor, ResultadoPassos& r);
    void ofereceIndice(InterlocutorExecucao& interlocutor);

    db::ConnectionSettings servidor_;
    ItemTable& tabela_;
    bool avante_, alteraValor_;
    db::StatementObserver* log_ = nullptr;
    unsigned esperaIndice_ = EsperaIndicePadrao;
    bool emLotes_ = false;
};
