#pragma once
// The files codrex-cli writes: all of them opened before it connects, so a path that cannot
// be written costs nothing on the server, and written as the run goes, so whatever was
// committed is on disk however the process ends.
#include "core/execucao/processing.h"

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// One output: created (or emptied) when opened; every write goes straight to the system,
// so a killed process leaves everything written so far.
class ArquivoSaida {
public:
    // Throws std::runtime_error "Não foi possível gravar "<path>": <reason>" (Windows-1252).
    explicit ArquivoSaida(const std::string& caminho);
    ~ArquivoSaida();
    ArquivoSaida(const ArquivoSaida&) = delete;
    ArquivoSaida& operator=(const ArquivoSaida&) = delete;

    // Standard output, written the same way.
    static std::unique_ptr<ArquivoSaida> saidaPadrao();

    void escreve(const std::string& bytes);
    // Listing lines (Windows-1252), as UTF-8 with LF ends.
    void escreveLinha(const std::string& linhaCp1252);
    const std::string& caminho() const { return caminho_; }
    // Files of ours end their lines as the system's text files do; standard output is left
    // to the system's own translation.
    const char* fimDeLinha() const;

private:
    ArquivoSaida(int fd, std::string caminho) : fd_(fd), caminho_(std::move(caminho)) {}
    int fd_;
    std::string caminho_;
    bool proprio_ = true;
};

// Every output of one command, opened together before anything else happens. An option
// that writes a file asks for it here; an absent option gives nullptr.
class Saidas {
public:
    ArquivoSaida* abre(const std::optional<std::string>& caminho);

private:
    std::vector<std::unique_ptr<ArquivoSaida>> arquivos_;
};

// SIGINT and SIGTERM only raise this flag; the run looks at it between items, so a
// transaction is never cut in half. A second signal ends the process at once (the files
// still hold every committed item).
void instalaParadaPorSinal();
bool paradaSolicitada();
int sinalRecebido();

// The run as codrex-cli follows it: the altered listing written line by line as each code
// update is committed, every failure on stderr as it happens, the stop flag, and what the
// last item done was. A listing that cannot be written stops the run before the next item;
// the item committed without its line is kept to be named.
class AcompanhaExecucao : public ObservadorExecucao {
public:
    explicit AcompanhaExecucao(ArquivoSaida& listagem) : listagem_(listagem) {}

    void inicio(TipoArquivo tipo, bool avante, bool comPreco, std::size_t total) override;
    void registroEfetivado(const ItemExecucao& item) override;
    void trocaEfetivada(const ItemExecucao&, unsigned long long, const std::string& linha) override;
    void falha(const FalhaItem& f) override;
    void itemConcluido(const ItemExecucao& item) override;
    bool pararSolicitado() override { return paradaSolicitada() || !erroListagem_.empty(); }

    std::size_t total() const { return total_; }
    std::size_t concluidos() const { return concluidos_; }
    int estadosDesconhecidos() const { return desconhecidos_; }
    // "A / B (NAME)" of the last item whose work is over, or "" before the first one.
    const std::string& ultimo() const { return ultimo_; }
    // Why the listing could not be written (Windows-1252), or "".
    const std::string& erroListagem() const { return erroListagem_; }
    // Items whose code update was committed and whose line is not in the listing.
    const std::vector<std::string>& naoListados() const { return naoListados_; }
    // The item whose registration was committed and whose code update has not been sent,
    // while the run is between its two transactions; "" otherwise.
    const std::string& registroSemCodigo() const { return registroSemCodigo_; }

private:
    ArquivoSaida& listagem_;
    std::size_t total_ = 0, concluidos_ = 0;
    int desconhecidos_ = 0;
    std::string ultimo_, erroListagem_, registroSemCodigo_;
    std::vector<std::string> naoListados_;
};

// "A / B (NAME)" of an item, Windows-1252.
std::string descreveItem(const std::string& codAtual, const std::string& codAnterior,
                         const std::string& nome);
// The stderr line of a failure, Windows-1252.
std::string linhaFalha(const FalhaItem& f);

} // namespace cli
