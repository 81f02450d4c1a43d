#pragma once
// The rules of a code update run that more than one part of the program applies: which code
// is searched for and which is written in each direction, the statements' pieces, the price
// as pasted, and the altered listing's lines. The run, its preview and its undo script all
// take them from here, so they cannot drift apart.
// Failures: none; a price the run refuses is an empty PrecoParaSQL.
#include "core/arquivo/itemtable.h"
#include "db/Value.h"

#include <string>
#include <string_view>
#include <vector>

// The fields of one item that the run uses, as the item table holds them (Windows-1252).
struct CamposItem {
    std::string codAtual;
    std::string codAnterior;
    std::string nomeComercial;
    std::string preco;    // PF17+TaxaCustos; empty for materials
    std::string registro; // RegistroANVISA
};

// The current record of the table.
CamposItem LeCampos(const ItemTable& tabela);
// Record `linha` in commercial-name order, without moving the walk.
CamposItem LeCampos(const ItemTable& tabela, std::size_t linha);

// Which way a run renumbers: forward the previous code becomes the current one, backward the
// current one becomes the previous one.
enum class Direcao { Avante, Reverso };

// Forward: the previous code is searched for and the current one written; backward the
// other way round. The registration update matches the previous code in both directions.
const std::string& CodigoAntigo(const CamposItem& item, bool avante);
const std::string& CodigoNovo(const CamposItem& item, bool avante);

// A code that is empty or made only of blanks. The server pads with blanks when it compares
// texts, so " " finds every price row that has no code at all: such a code is never sent.
bool CodigoVazio(const std::string& codigo);

// The tables and columns one branch touches.
struct EsquemaRamo {
    const char* catalogo;   // catalogue table
    const char* chave;      // its key
    const char* registro;   // its registration column
    const char* valores;    // the price rows
    const char* referencia; // their reference to the catalogue
    const char* codigo;     // their insurer item code
    const char* descricao;  // catalogue name column read for the listing
    const char* valor;      // price column rewritten by medicine runs; nullptr for materials
};

const EsquemaRamo& EsquemaDe(TipoArquivo tipo);

// The statements, with values already escaped for a double-quoted literal. `preco` is the
// text PrecoParaSQL gave, or nullptr when the price is not written.
std::string SqlRegistro(TipoArquivo tipo, const std::string& registro,
                        const std::string& codAnterior);
// The catalogue rows (key and registration) that SqlRegistro of the same code overwrites.
std::string SqlRegistroAnterior(TipoArquivo tipo, const std::string& codAnterior);
std::string SqlBusca(TipoArquivo tipo, const std::string& antigo);
std::string SqlTroca(TipoArquivo tipo, const std::string& novo, const std::string& antigo,
                     const std::string* preco);
// The price rows SqlTroca of the same old code rewrites (catalogue row or not), locked until
// the transaction ends; `colunas` is the select list.
std::string SqlLinhasTroca(TipoArquivo tipo, const std::string& antigo, const std::string& colunas);

// A grouped run's items share a transaction, each step of an item behind a savepoint of its
// own, so that a failing step goes back to where it began and nothing else does.
std::string SqlSavepoint(const char* nome);
std::string SqlVoltaSavepoint(const char* nome);

// What the run reports, in whichever way it sends its statements.
std::string MensagemCodigoVazio();
std::string MensagemSemRegistro();
std::string MensagemSemLinhas(const std::string& antigo);

// The price as pasted into the code update, or "" when FormataValorSQL of the file's text
// is not a plain decimal number (such a text would change the statement, not the price).
std::string PrecoParaSQL(const std::string& precoArquivo);

// What the run reports for a price it refuses to send.
std::string MensagemPrecoInvalido(const std::string& precoArquivo);

// The condition that keeps the Unimed insurers' rows, as every statement of a run has it.
std::string FiltroUnimed();
// The join of a price table's rows to their insurer.
std::string JuncaoConvenio(const char* valores);

// Every coded Unimed price row of a kind with its catalogue key and name and the insurer's
// short name, one per catalogue item and code, by catalogue name: what the not-altered
// report compares with the altered listing.
std::string SqlNaoAlterados(TipoArquivo tipo);

// The code a line of the altered listing was renumbered to, read back from its columns:
// the current code (columns 1-8) forward, the previous one (columns 10-17) backward. A
// short line gives what it has.
std::string_view CodigoNovoDaLinha(std::string_view linha, bool avante);

// The four header lines of the altered listing of a kind.
std::vector<std::string> CabecalhoAlterados(TipoArquivo tipo);

// One item's line of the altered listing, from the item and the look-up's first row:
// its catalogue name (medi_desc or MATERInome) and, for medicines, VALMEDvalor.
std::string LinhaAlterado(TipoArquivo tipo, const CamposItem& item, const db::Value& descricao,
                          const db::Value& valor);
