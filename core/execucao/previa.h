#pragma once
// The preview of a code update run: what "Processar Arquivo " would do to the database, told
// before anything is sent. It reads the Unimed price rows the run could reach with a few
// SELECTs (nothing is written, no table is created) and replays the run's own rules on
// them in memory, item by item in the item table's order, so that each look-up sees what
// earlier items changed. The rules themselves (direction, price, listing lines, schema)
// come from regras.h, as the run takes them.
// Failures: PreveProcessamento and AlcancePorItem throw db::SqlError and EstruturaInesperada;
// the rest only formats.
#include "core/arquivo/itemtable.h"
#include "core/base/progress.h"
#include "core/execucao/regras.h"
#include "db/ConexaoZeos.h"

#include <functional>
#include <string>
#include <vector>

enum class TipoAchado {
    Cadeia,              // an item's new code is another item's old code
    Ciclo,               // items whose codes lead back to where they started
    AntigoCompartilhado, // several items with one old code: the first by name takes the rows
    NovoEmUso,           // Unimed price rows already carry the item's new code
    Longo,               // a code, registration or price that does not fit its column
    PrecoInvalido,       // a price the run refuses to send
    SemIndice,           // the price rows' code column leads no index: every statement scans
    CodigoVazio          // the code to replace is empty or blank: the run skips the item
};

struct Achado {
    TipoAchado tipo;
    std::vector<std::size_t> itens; // positions in the item table's order
    std::string detalhe;            // column and limit for Longo; table.column for SemIndice
};

struct ItemPrevisto {
    CamposItem campos;
    std::string antigo, novo;      // in the run's direction
    unsigned long long linhas = 0; // price rows the code update would rewrite
    bool alterado = false;         // a line in the altered listing
    // Whether the item's registration update and its look-up can reach a row at its turn,
    // whatever became of the items before it (see AlcancePorItem).
    bool alcancaRegistro = false, alcancaBusca = false;
};

// How the server returns the look-up's rows, which decides whose name and price the
// listing line shows when several rows carry one code. It follows the table that drives the
// join and the index it is read by; each order ends with the price row's key.
enum class OrdemBusca {
    Convenio,   // insurer by insurer (driven from the Unimed insurers)
    Chave,      // the price row's key (the code column's index, or a scan of the price rows)
    Referencia, // catalogue item by catalogue item
    Descricao   // by catalogue name (driven from the catalogue's name index)
};

struct Previa {
    TipoArquivo tipo = TipoArquivo::Medicamento;
    bool avante = true, comPreco = false;
    std::vector<std::string> listagem; // the altered listing, header lines included
    std::vector<ItemPrevisto> itens;   // in the item table's order
    std::vector<Achado> achados;
    int alterados = 0;
    unsigned long long linhas = 0;
    bool indice = true;            // the code column leads an index
    double segundosPorBusca = 0;   // mean of the timed look-ups
    double estimativaSegundos = 0; // the whole run, from that sample
    double estimativaLotesSegundos = 0; // the same run sent in groups (codrex-cli --grouped)
    OrdemBusca ordem = OrdemBusca::Convenio;
    // A sampled look-up showed this order; otherwise it comes from the server's plan alone.
    bool ordemObservada = false;

    // A chain, a cycle, a value too long or a refused price: the run would not do what the
    // file seems to ask.
    bool mudaSentido() const;
};

// Reads and simulates. direcao and alteraValor as ProcessaItens takes them.
// Throws on a lost connection or a missing column (the message names it); sends SELECTs only.
//
// `andamento`, when given, hears after each of the few long statements how many of how many
// are done; false from it skips the timed look-ups still to come (the estimate then rests on
// fewer of them), for a front end that was asked to stop.
Previa PreveProcessamento(
    const ItemTable& tabela, Direcao direcao, bool alteraValor, db::ConexaoZeos& conexao,
    const std::function<bool(std::size_t feitos, std::size_t total)>& andamento = {});

// For each item of the walk, whether its statements can reach a Unimed price row at its turn,
// read set-wise as the preview reads them (SELECTs only). A grouped run sends nothing for an
// item that reaches none. The answer errs on the side of sending: an earlier item's code
// update may fail (a trigger, a value the column refuses) and leave its rows where they
// were, so a code counts as reachable once any earlier item that could find rows writes it,
// and stays so; rows leaving a code are never counted on.
std::vector<std::pair<bool, bool>> AlcancePorItem(const ItemTable& tabela, Direcao direcao,
                                                  bool alteraValor, db::ConexaoZeos& conexao);

// The fixed word of a finding: chain, cycle, shared-old-code, new-code-in-use, too-long,
// bad-price, no-index.
const char* PalavraAchado(TipoAchado tipo);

// One line per finding for codrex-cli: its word, then each item as OLD>NEW (Windows-1252),
// then its detail.
std::string LinhaAchado(const Previa& previa, const Achado& achado);

// "items=N would-alter=A rows=R estimate=S"
std::string LinhaResumo(const Previa& previa);
// The grouped run's line: "grouped: items-sent=K estimate=S"
std::string LinhaResumoLotes(const Previa& previa);

// Would the window ask before running? A finding that changes the run's meaning, or an
// estimated duration over the limit.
bool PreviaPedeConfirmacao(const Previa& previa, double limiteSegundos);

// The question the window asks (Windows-1252), in Portuguese.
std::string PerguntaPrevia(const Previa& previa, double limiteSegundos);

// The whole preview as listing lines (Windows-1252): findings, summary, then the listing the
// run would print.
std::vector<std::string> RelatorioPrevia(const Previa& previa);
