#pragma once
// Applying an undo script (scriptdesfazer.h): the command line tool's `undo` and the window's
// "Desfazer última execução" both come here.
// Failures: AplicaDesfazer throws ErroScriptDesfazer and db::SqlError; rows changed since the
// run are ResultadoDesfazer counts.
#include "core/desfazer/scriptdesfazer.h"
#include "db/ConexaoZeos.h"

#include <string>
#include <vector>

struct ResultadoDesfazer {
    int restauradas = 0;   // rows put back by this application
    int jaRestauradas = 0; // rows that already held their value from before the run
    int puladas = 0;       // rows changed by someone else since the run: left as they are
    std::vector<std::string> descricaoPuladas; // one line per skipped row (Windows-1252)
    bool cortado = false; // the script was cut short: only its whole blocks were applied
    std::string aviso;    // MensagemCorte of the script, or empty
    // Items (one transaction each) put back, of those the script holds; stopped on request
    // between two of them, the later run's items first.
    std::size_t itensFeitos = 0, itensTotal = 0;
    bool interrompido = false;
};

// Watches an application, item by item: how far it is, and whether to stop before the next
// item's transaction begins (the ones committed stay restored).
class AcompanhaDesfazer {
public:
    virtual ~AcompanhaDesfazer() = default;
    virtual void itemRestaurado(std::size_t /*feitos*/, std::size_t /*total*/) {}
    virtual bool pararSolicitado() { return false; }
};

// Applies the blocks from the last to the first, in one transaction per item of the run,
// each keyed row once (JuntaLinhas), with statements built from the data lines. Each row is
// restored only while it holds a value the run left; a row that holds its value from before
// the run is counted as already restored, any other is skipped and described. Throws
// ErroScriptDesfazer, before changing anything, when the script belongs to another
// database or names its rows by anything but their table's key; a server error rolls the
// current item back and is thrown on, the items before it staying restored.
ResultadoDesfazer AplicaDesfazer(db::ConexaoZeos& conexao, const ScriptDesfazer& script,
                                 AcompanhaDesfazer* acompanha = nullptr);

// The closing message of an application, for the message dialog (Windows-1252): the counts,
// then where the script was cut, if it was.
std::string MensagemDesfazer(const ResultadoDesfazer& r);
// The counts alone.
std::string MensagemContagem(const ResultadoDesfazer& r);
