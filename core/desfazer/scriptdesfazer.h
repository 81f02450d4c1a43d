#pragma once
// The undo script of a run: a plain SQL file (Windows-1252) that puts back, for every row the
// run changed, the values it held before. It is written as the run goes, one block per
// transaction, flushed before that transaction's COMMIT can leave; such a file (left by a
// program that died during the run) keeps its blocks in run order and says so:
// `codrex-cli undo` applies it, the mariadb client refuses it at its first statement.
//
// When the run ends (or stops, or aborts) the file is rewritten for restoring: every row
// appears once, in the block of its last change, taken from its value after the run straight
// back to its value before it, keyed by the row's primary key and guarded by what the run
// left there. So each row goes back exactly once whatever the order, and a second
// application (by codrex-cli or the mariadb client) matches nothing. Blocks run last first:
// a file cut short still holds whole blocks for the end of the run.
//
// Every restoring statement is preceded by a comment line that carries the same row as
// data. `codrex-cli undo` never sends the statements of the file: it checks that each
// names only what a run changes and equals the one it rebuilds from its data line, then
// sends its own.
//
// This file is the format, both ways: the lines as the writer (escritordesfazer.h) leaves
// them, and their reading back.
// Failures: reading throws ErroScriptDesfazer; writing the lines cannot fail.
#include "core/base/erros.h"
#include "core/execucao/regras.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One changed column of a row: its value before the run and the value the run left, as the
// server stored them, as SQL literals (NULL, a plain decimal, '...' or X'...').
struct ColunaDesfeita {
    std::string coluna;
    std::string anterior;
    std::string escrito;
};

// One row to put back, identified by `chave` (column, literal): the table's primary key, or
// when it has none every column the run did not change, then with LIMIT 1 (rows equal in
// all of those are interchangeable).
struct LinhaDesfeita {
    std::string tabela;
    std::vector<std::pair<std::string, std::string>> chave;
    bool limite = false;
    std::vector<ColunaDesfeita> colunas;
    // Other values the run may have left in the row, one literal per column: those of its
    // earlier changes, and the one before a COMMIT whose outcome is unknown. Never the
    // value from before the run.
    std::vector<std::vector<std::string>> outrosEscritos;
};

// Literals as the script writes them. Texts with a quote only double it; texts with a
// backslash or a control byte go in hex, which reads the same whatever the server's
// backslash setting.
std::string LiteralTexto(const std::string& bytes);
std::string LiteralValor(const db::Value& v);
// A plain decimal text ("-12.5") as a literal, or NULL for an empty optional text.
std::string LiteralDecimal(const std::string& texto);

// The guarded UPDATE that restores the row (no terminating semicolon): it matches only while
// the row holds what the run left (`escrito`, or one of `outrosEscritos`).
std::string SqlRestaura(const LinhaDesfeita& l);
// One row back from this when the row holds `valores` (the `anterior` side of some block):
// the row is already back at or before that point of the run.
std::string SqlJaRestaurada(const LinhaDesfeita& l, const std::vector<ColunaDesfeita>& valores);
// The comment line that carries the row, and back. Throws ErroScriptDesfazer.
std::string RegistroLinha(int bloco, const LinhaDesfeita& l);
LinhaDesfeita LeRegistroLinha(const std::string& linha, int& bloco);

struct BlocoDesfazer {
    int numero = 0;
    int item = 0;      // position of the run's item, from 1
    std::string etapa; // "registro" or "codigo"
    std::vector<LinhaDesfeita> linhas;
};

// The blocks as they restore: last first, every keyed row once, in the block of its last
// change, from the value the first block that names it read to any value a block left in
// it (the last one first). A row no block left with anything but its value before drops
// out, and so does one whose last change took it back there, when `certo` says that
// change is known to have committed. Rows without a key stay in their blocks as they are;
// empty blocks drop out.
std::vector<BlocoDesfazer> JuntaLinhas(const std::vector<BlocoDesfazer>& blocos,
                                       const std::function<bool(int numero)>& certo);

struct ScriptDesfazer {
    std::string banco;
    TipoArquivo tipo = TipoArquivo::Medicamento; // the run's kind: the only tables it names
    bool completo = false;             // finished by its run; otherwise left by a run that died
    std::vector<BlocoDesfazer> blocos; // the whole ones, as they stand in the file
    // Cut short (a full disk, a partial copy): where its last whole block ended and the
    // file stops. Only the blocks before the cut are read.
    bool cortado = false;
    std::size_t linhaCorte = 0; // the first line not read, from 1
    std::size_t byteCorte = 0;  // its offset in the file
};

// Reads and checks a script; throws ErroScriptDesfazer with a message for the user
// (Windows-1252) when it is not one, was edited, names anything a run does not change, or
// was cut before its first whole block.
ScriptDesfazer LeScriptDesfazer(const std::string& caminho);

// Where a cut script stops, for the user (Windows-1252); empty when it is whole.
std::string MensagemCorte(const ScriptDesfazer& s);

// The lines the writer leaves, in the order a file holds them: the header, each block, and
// the closing line of a finished script.
struct CabecalhoDesfazer {
    std::string banco;
    TipoArquivo tipo = TipoArquivo::Medicamento;
    bool avante = true, comPreco = false;
    std::string quando; // "YYYY-MM-DD HH:MM:SS" when the run started
    bool completo = false;
    std::size_t feitos = 0, total = 0, alterados = 0; // said only by a finished script
};
std::string TextoCabecalho(const CabecalhoDesfazer& c);
// The comment that names a block's item for whoever reads the file.
std::string ComentarioBloco(const CamposItem& item, const std::string& etapa);
// `incerto`: its transaction's COMMIT got no answer.
std::string TextoBloco(const BlocoDesfazer& b, const std::string& comentario, bool incerto);
std::string TextoFim(std::size_t blocos, int linhas);
