#pragma once
// Command line of codrex-cli: parsed into plain values, or a usage error.
#include <optional>
#include <stdexcept>
#include <string>

namespace cli {

extern const char* const USO;
// USO in the user's language.
const char* uso();

class ErroDeUso : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Comando { Ajuda, Versao, Validar, Processar, Relatorio, Verificar, Desfazer };

struct Opcoes {
    std::optional<std::string> host, usuario, senha, banco, configuracao;
    // --password-file FILE
    std::optional<std::string> arquivoSenha;
    // --password with no value: ask on the terminal.
    bool perguntaSenha = false;
    std::optional<unsigned> porta;
    Comando comando = Comando::Ajuda;
    std::string arquivo;   // validate/process: the code table; report: the altered listing;
                           // undo: the script
    bool material = false; // report: mat
    bool reverso = false;  // --backward
    bool semPreco = false; // --no-price
    // --no-pipeline: one statement per round trip, as the window always sent them.
    bool semPipeline = false;
    // --create-index: when the price rows' code column has no index, create ours first.
    bool criaIndice = false;
    bool verificar = false; // process --check: the preview first, nothing sent on a finding
    // --grouped: items that reach no row send nothing, the others commit in groups.
    bool agrupado = false;
    std::optional<std::string> saidaAlterados, saidaNaoAlterados, saidaLog, saida, saidaDesfazer;
};

// Throws ErroDeUso with a one-line reason.
Opcoes interpreta(int argc, char** argv);

} // namespace cli
