#pragma once
// The undo script of a run: a plain SQL file (Windows-1252) that puts back, for every row the
// run changed, the values it held before, each statement guarded by the value the run wrote.
// It is written as the run goes, one block per committed transaction, and flushed after
// each; when the run ends (or stops, or aborts) the file is rewritten with its blocks in
// reverse order, so that the mariadb client applying it top to bottom undoes chains of
// changes in the right order. A file left by a program that died during the run keeps its
// blocks in run order and says so: `codrex-cli undo` applies those backwards by number, and
// the mariadb client refuses it at its first statement.
//
// Every restoring statement is preceded by a comment line that carries the same row as
// data, so the apply side can count each row as restored, already restored or skipped
// without parsing SQL; it rebuilds the statement from that line and rejects the file when
// the two disagree.
#include "core/execucao/processing.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// One changed column of a row: its value before the run and the value the run wrote, as SQL
// literals (NULL, a plain decimal, '...' or X'...').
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
// every changed column still holds what the run wrote.
std::string SqlRestaura(const LinhaDesfeita& l);
// One row back from this when the row holds `valores` (the `anterior` side of some block):
// the row is already back at or before that point of the run.
std::string SqlJaRestaurada(const LinhaDesfeita& l, const std::vector<ColunaDesfeita>& valores);
// The comment line that carries the row, and back. Throws ErroScriptDesfazer.
std::string RegistroLinha(int bloco, const LinhaDesfeita& l);
LinhaDesfeita LeRegistroLinha(const std::string& linha, int& bloco);

class ErroScriptDesfazer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BlocoDesfazer {
    int numero = 0;
    int item = 0;      // position of the run's item, from 1
    std::string etapa; // "registro" or "codigo"
    std::vector<LinhaDesfeita> linhas;
};

struct ScriptDesfazer {
    std::string banco;
    bool completo = false;             // finished by its run; otherwise left by a run that died
    std::vector<BlocoDesfazer> blocos; // as they stand in the file
};

// Reads and checks a whole script; throws ErroScriptDesfazer with a message for the user
// (Windows-1252) when it is not one, was cut short, or was edited.
ScriptDesfazer LeScriptDesfazer(const std::string& caminho);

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

private:
    struct Bloco {
        std::string texto;
        int linhas = 0;
        bool desfeito = false; // its transaction was rolled back: left out when finishing
        bool incerto = false;  // the connection went away with its COMMIT
    };
    std::string cabecalho(bool completo) const;
    // Written before the transaction's update is sent; returns its position, or -1.
    int escreveBloco(const ItemExecucao& item, const char* etapa,
                     const std::vector<LinhaDesfeita>& linhas);
    void encerraBloco(int& bloco, const FalhaItem* falha);
    void grava(const std::string& texto);

    std::string caminho_, erro_;
    std::FILE* arquivo_ = nullptr;
    db::ConexaoZeos* conexao_ = nullptr;
    bool finalizado_ = false;

    TipoArquivo tipo_ = TipoArquivo::Medicamento;
    bool avante_ = true, comPreco_ = false;
    std::string banco_, quando_;
    std::vector<std::string> chavePrimaria_; // of the price table; empty: it has none
    std::vector<std::string> identidade_;    // the columns that single out a price row
    int escalaPreco_ = -1;                   // DECIMAL scale of the price column, or -1
    std::string colunasTroca_;

    int blocoRegistro_ = -1, blocoTroca_ = -1; // the item's blocks awaiting their COMMIT
    std::vector<Bloco> blocos_;                // every block written, in run order
};
