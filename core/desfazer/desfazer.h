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
// Failures: reading throws ErroScriptDesfazer; the writer's abre() returns false with erro(),
// finaliza() throws ErroArquivo, the run's callbacks throw db::SqlError.
#include "core/base/erros.h"
#include "core/execucao/processing.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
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
// The decimal text as a DECIMAL(_, escala) column stores it (halves away from zero).
std::string ArredondaDecimal(const std::string& texto, int escala);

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

// Writes the script of one run. abre() before connecting, usaConexao() once connected and
// before the run, finaliza() after it, however it ended.
class EscritorDesfazer : public ObservadorExecucao {
public:
    explicit EscritorDesfazer(std::string caminho);
    ~EscritorDesfazer() override;

    // Creates the file; false with erro() set when it cannot be written. Exclusive: fails
    // when the file already exists.
    bool abre(bool exclusivo = false);
    const std::string& erro() const { return erro_; }
    const std::string& caminho() const { return caminho_; }
    // The session the run uses: when the run starts the writer reads, over a connection of
    // its own with the same settings, the price table's key and the price column's scale.
    void usaConexao(db::ConexaoZeos& conexao) { conexao_ = &conexao; }
    // Rewrites the file with its blocks in reverse order and the closing line, through a
    // temporary file renamed over it. Throws std::runtime_error when it cannot.
    void finaliza();

    void inicio(TipoArquivo tipo, bool avante, bool comPreco, std::size_t total) override;
    bool querRegistroAnterior() const override { return true; }
    void registroAnterior(const ItemExecucao& item, const db::Query& linhas) override;
    void registroEfetivado(const ItemExecucao& item) override;
    std::string colunasLinhasTroca() const override { return colunasTroca_; }
    void linhasTroca(const ItemExecucao& item, const db::Query& linhas) override;
    void trocaEfetivada(const ItemExecucao& item, unsigned long long, const std::string&) override;
    void falha(const FalhaItem& f) override;
    void itemConcluido(const ItemExecucao&) override;
    void envioRepetido(const ItemExecucao& item) override;

private:
    struct Bloco {
        int numero = 0;
        int item = 0; // from 1
        std::string etapa, descricao;
        std::vector<LinhaDesfeita> linhas;
        bool desfeito = false; // its transaction was rolled back: left out when finishing
        bool incerto = false;  // the connection went away with its COMMIT
    };
    std::string cabecalho(bool completo) const;
    static std::string textoBloco(const Bloco& b);
    // Written before the transaction's update is sent; returns its position, or -1.
    int escreveBloco(const ItemExecucao& item, const char* etapa,
                     std::vector<LinhaDesfeita> linhas);
    void encerraBloco(int& bloco, const FalhaItem* falha);
    void grava(const std::string& texto);
    // The price as the column stores `pasted`, asked of the server, as a literal.
    std::string precoGravado(const std::string& colado);

    std::string caminho_, erro_;
    std::FILE* arquivo_ = nullptr;
    db::ConexaoZeos* conexao_ = nullptr;
    std::unique_ptr<db::ConexaoZeos> leitura_; // the writer's own, open during the run
    bool finalizado_ = false;

    TipoArquivo tipo_ = TipoArquivo::Medicamento;
    bool avante_ = true, comPreco_ = false;
    std::string banco_, quando_;
    std::vector<std::string> chavePrimaria_; // of the price table; empty: it has none
    std::vector<std::string> identidade_;    // the columns that single out a price row
    // The price column's conversion, as an expression around the pasted number ("%" stands
    // for it), giving text that reads back as the very same stored value; empty: unknown.
    std::string conversaoPreco_;
    std::map<std::string, std::string> precosGravados_;
    std::string colunasTroca_;
    std::size_t total_ = 0, feitos_ = 0, alterados_ = 0;

    // Blocks awaiting their COMMIT, by item: (registration, code update). A grouped run
    // commits several items' blocks at once.
    std::map<std::size_t, std::pair<int, int>> pendentes_;
    std::vector<Bloco> blocos_;                // every block written, in run order
};
