#pragma once
// The runs a user can still undo: every undo script in a folder, read by its header only,
// and a mark beside a script once it has been applied, so that a list of runs can say
// which ones are already undone.
// Failures: none thrown; unreadable scripts are left out, an unwritten mark is a false.
#include "core/arquivo/itemtable.h"
#include "core/desfazer/aplicadesfazer.h"

#include <string>
#include <vector>

struct ExecucaoGravada {
    std::string caminho;
    std::string quando; // "YYYY-MM-DD HH:MM:SS" when the run started
    TipoArquivo tipo = TipoArquivo::Medicamento;
    bool avante = true;
    bool terminou = false; // the run finished its script (to its end or stopped)
    // -1 when the script predates these counts.
    long itensFeitos = -1, itensTotal = -1, itensAlterados = -1;
    bool desfeita = false;
    std::string desfeitaEm; // as the mark says
    bool parada() const { return terminou && itensTotal >= 0 && itensFeitos < itensTotal; }
};

// The scripts (*.sql) of `pasta` that are undo scripts, newest first. Files that are not
// are left out; a folder that does not exist gives none.
std::vector<ExecucaoGravada> ListaExecucoes(const std::string& pasta);

// The mark's file beside a script.
std::string CaminhoMarcaDesfeita(const std::string& script);
// Writes the mark: when, and what the application did. False when it cannot be written
// (the list then only fails to say so).
bool MarcaDesfeita(const std::string& script, const ResultadoDesfazer& r);
