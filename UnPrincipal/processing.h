#pragma once
// The code update run: for every item of a loaded code table, the registration update, the
// look-up of the Unimed price rows that carry the old code, the code update and the altered
// listing. The window, the command line tool, the tests and the benchmarks all call this
// same code; none of it touches a widget.
#include "UnPrincipal/itemtable.h"
#include "UnPrincipal/progress.h"
#include "db/ConexaoZeos.h"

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
    Registro, // the registration update or its COMMIT
    Troca     // the code update, its COMMIT, or a price that cannot be sent
};

struct FalhaItem {
    std::string codAtual;
    std::string codAnterior;
    std::string nomeComercial;
    EtapaFalha etapa;
    std::string mensagem; // "SQL Error: ..." as the session threw it, or the price refusal
};

struct ResultadoProcessamento {
    int itens = 0;                 // items walked
    int alterados = 0;             // lines appended to the altered listing
    int itensComErro = 0;          // items with at least one failed update
    std::vector<FalhaItem> falhas; // in the order they happened; an item may fail twice
};

// Direction: rgTipoProcessamento index 0 is forward (previous code -> current code), any
// other value backward. The table's kind picks the medicine or material branch; the
// material branch ignores alteraValor.
//
// Appends the four header lines and then one line per item whose code update was
// committed, as it goes, so an aborted run leaves the lines so far. A failing update or
// COMMIT is rolled back and the run goes on; anything else (the transaction statements,
// the look-up, a ROLLBACK, a lost connection) aborts by letting the exception out, and
// whatever was committed stays committed.
ResultadoProcessamento ProcessaItens(ItemTable& tabela, int rgTipoProcessamento, bool alteraValor,
                                     ConsultasProcessamento& consultas,
                                     std::vector<std::string>& listagem, ProgressSink& progresso);

// The frame of "Processar Arquivo ": which branch, if any, a click runs.
enum class RamoProcessamento { Nenhum, Medicamento, Material };

struct DecisaoProcessamento {
    // false: nothing is cleared, sent or shown; only btImprimeAlterados appears.
    bool passaGuarda;
    RamoProcessamento ramo; // Nenhum for an rgTipo without an item selected
};

DecisaoProcessamento DecideProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor);

enum class BotaoNaoAlterados { Nenhum, Medicamentos, Materiais };

struct ResultadoExecucao {
    bool passouGuarda = false;
    // Shown after the run, beside btImprimeAlterados (which always appears).
    BotaoNaoAlterados botao = BotaoNaoAlterados::Nenhum;
    ResultadoProcessamento processamento;
};

// The whole click without its windows: guard, clearing the listing, the branch. When the
// guard passes the window shows MensagemFimProcessamento(resultado.processamento).
ResultadoExecucao ExecutaProcessamento(int rgTipo, int rgTipoProcessamento, bool alteraValor,
                                       ItemTable& cdsMedicamento, ItemTable& cdsMaterial,
                                       ConsultasProcessamento& consultas,
                                       std::vector<std::string>& listagem, ProgressSink& progresso);

// The end message as the message dialog takes it: kind letter and text (Windows-1252);
// its only button is OK.
struct MensagemFinal {
    std::string tipo;
    std::string texto;
};

MensagemFinal MensagemFimProcessamento(const ResultadoProcessamento& resultado);

// The price as pasted into the code update, or "" when FormataValorSQL of the file's text
// is not a plain decimal number (such a text would change the statement, not the price).
std::string PrecoParaSQL(const std::string& precoArquivo);

// The four header lines of the altered listing of a kind.
std::vector<std::string> CabecalhoAlterados(TipoArquivo tipo);
