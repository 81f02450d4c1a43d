#pragma once
// The index on the price rows' code column. Without one, every statement of a run that
// names a code reads the whole price table, and a file of 20,000 items takes about an
// hour instead of about a minute. Before a run the program asks the server whether the
// index is there, estimates how long the run would take, and can create the index.
//
// Everything here runs on a short connection of its own, so the run's session sends
// exactly what it always sent.
// Failures: AvaliaIndice returns nullopt and CriaIndiceCodigo a message; neither throws for
// the server.
#include "core/arquivo/itemtable.h"
#include "db/ConexaoZeos.h"

#include <optional>
#include <string>

// Our index's name: distinctive, so that nobody mistakes it for one of Clovia's own and a
// DBA can find (and drop) it.
inline constexpr const char* NomeIndiceCodrex = "codrex_idx_codigoitemconvenio";

// A run estimated to take longer than this without the index makes the window ask.
inline constexpr double LimiteSegundosSemIndice = 300;

struct SituacaoIndice {
    bool temIndice = false;
    std::size_t itens = 0;
    // Only measured when there is no index: the run as it is, and the run with the index
    // (its creation included).
    double segundosSem = 0;
    double segundosCom = 0;
};

// nullopt when the server could not be reached or refused a statement (db::SqlError): the
// run then goes on as it always did, without the offer. Anything else propagates.
std::optional<SituacaoIndice> AvaliaIndice(const db::ConnectionSettings& servidor,
                                           const ItemTable& tabela, bool avante);

// How long creating the index waits, by default, for other sessions' locks on the table.
inline constexpr unsigned EsperaIndicePadrao = 5;

struct ResultadoCriacaoIndice {
    bool criado = false;
    std::string mensagem; // Windows-1252; why not, for the user
};

// Creates our index on the branch's price table. It waits at most `esperaSegundos` for
// other sessions' locks on the table, and gives up rather than holding up the clinic's
// other users.
ResultadoCriacaoIndice CriaIndiceCodigo(const db::ConnectionSettings& servidor, TipoArquivo tipo,
                                        unsigned esperaSegundos = EsperaIndicePadrao);

// "1 h 05 min", "12 min", "40 s" (Windows-1252).
std::string DuracaoAproximada(double segundos);

// The window's question (kind "Q"); Windows-1252.
std::string PerguntaIndice(TipoArquivo tipo, const SituacaoIndice& s);
