#pragma once
// The undo script's writer: follows a run and leaves its script (scriptdesfazer.h) as the run
// goes, block by block, then rewrites it for restoring when the run ends.
// Failures: abre() returns false with erro(); finaliza() throws ErroArquivo; the run's
// callbacks throw db::SqlError.
#include "core/desfazer/scriptdesfazer.h"
#include "core/execucao/processing.h"
#include "db/ConexaoZeos.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
        BlocoDesfazer dados;
        std::string comentario;
        bool desfeito = false; // its transaction was rolled back: left out when finishing
        bool incerto = false;  // the connection went away with its COMMIT
    };
    std::string cabecalho(bool completo) const;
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
