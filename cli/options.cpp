/*
 * Turns the argument list into an Opcoes value or throws ErroDeUso with a one-line reason.
 * interpreta drops the program name and hands the rest to Interpretador, which walks them with a
 * single cursor i_ in two phases: connection options until the first word that is not one, then
 * the command word and everything after it. In the second phase, known options fill o_ and every
 * other word without "--" is kept as an operand. Only after the whole line is read does
 * concluiComando check the operands and set the command, so a --help anywhere returns before any
 * operand check.
 */
#include "cli/options.h"

#include "cli/mensagens.h"
#include "core/base/plataforma.h"

#include <cstdlib>
#include <vector>

namespace cli {

const char* const USO =
    "codrex-cli --help | -h | --version\n"
    "codrex-cli [--host H] [--port N] [--user U] [--password [P] | --password-file FILE]\n"
    "           [--database D] [--config PATH] COMMAND ...\n"
    "  (or the password in CODREX_PASSWORD; --password alone asks for it)\n"
    "  validate FILE\n"
    "  process FILE [--backward] [--no-price] [--altered OUT] [--not-altered OUT] [--log OUT]\n"
    "          [--no-pipeline] [--create-index] [--check] [--undo OUT] [--grouped]\n"
    "  check FILE [--backward] [--no-price] [--altered OUT] [--grouped]\n"
    "  report med|mat --altered FILE [--backward] [--out OUT]\n"
    "  undo SCRIPT\n";

// The same lines with the option names and commands untouched: only what a person reads.
const char* const USO_PT =
    "codrex-cli --help | -h | --version\n"
    "codrex-cli [--host H] [--port N] [--user U] [--password [P] | --password-file ARQUIVO]\n"
    "           [--database D] [--config CAMINHO] COMANDO ...\n"
    "  (ou a senha em CODREX_PASSWORD; --password sozinho a pede no terminal)\n"
    "  validate ARQUIVO\n"
    "  process ARQUIVO [--backward] [--no-price] [--altered SAÍDA] [--not-altered SAÍDA]\n"
    "          [--log SAÍDA] [--no-pipeline] [--create-index] [--check] [--undo SAÍDA]\n"
    "          [--grouped]\n"
    "  check ARQUIVO [--backward] [--no-price] [--altered SAÍDA] [--grouped]\n"
    "  report med|mat --altered ARQUIVO [--backward] [--out SAÍDA]\n"
    "  undo SCRIPT\n";

// Chosen on every call from the locale, so the text follows LC_ALL, LC_MESSAGES or LANG as they
// are when it is printed.
const char* uso() {
    return emPortugues() ? USO_PT : USO;
}

namespace {

// Digits only and at most five of them, so strtoul never sees a sign, a space or a number long
// enough to wrap; 0 and values above 65535 are refused after. Example: "8080" gives 8080, "99999"
// passes the digit check but is refused as too large, "00000" gives 0 and is refused, "-1" fails
// the digit check.
unsigned lePorta(const std::string& texto) {
    if (texto.empty() || texto.size() > 5 ||
        texto.find_first_not_of("0123456789") != std::string::npos)
        throw ErroDeUso(tr("invalid port: ") + texto);
    unsigned long valor = std::strtoul(texto.c_str(), nullptr, 10);
    if (valor == 0 || valor > 65535)
        throw ErroDeUso(tr("invalid port: ") + texto);
    return static_cast<unsigned>(valor);
}

// leSenha uses this to tell a bare --password from one with a value: a following word that is a
// command name is never taken as the password.
bool ehComando(const std::string& a) {
    return a == "validate" || a == "process" || a == "check" || a == "report" || a == "undo";
}

// Reads the arguments in their order: the connection's options, the command, its options
// and operands.
class Interpretador {
public:
    explicit Interpretador(std::vector<std::string> args) : args_(std::move(args)) {}

    // Each phase returns false on --help or --version, and o_ is returned as it stands then,
    // holding whatever options were read before that word.
    Opcoes interpreta() {
        if (!leOpcoesDeConexao())
            return o_;
        // The connection phase stops either on a word without "--", which is the command, or by
        // running out of words, which means no command was given.
        if (i_ >= args_.size())
            throw ErroDeUso(tr("missing command"));
        // The command word is taken as typed and is only checked in concluiComando, so for an
        // unknown command any option after it is first refused as "unknown option for" that word.
        comando_ = args_[i_++];
        if (!leOpcoesDoComando())
            return o_;
        concluiComando();
        return o_;
    }

private:
    // Moves i_ onto the value, so the loop's ++i_ then steps past it. The next word is taken
    // whatever it looks like: "--host --port" sets the host to "--port".
    std::string valorDe(const std::string& opcao) {
        if (i_ + 1 >= args_.size())
            throw ErroDeUso(opcao + tr(" needs a value"));
        return args_[++i_];
    }

    // Connection options come before the command. False when --help or --version leaves
    // nothing more to read.
    bool leOpcoesDeConexao() {
        for (; i_ < args_.size(); ++i_) {
            const std::string& a = args_[i_];
            // Returns with o_.comando still at its default, Ajuda.
            if (a == "--help" || a == "-h")
                return false;
            if (a == "--version") {
                o_.comando = Comando::Versao;
                return false;
            }
            if (opcaoDeConexao(a))
                continue;
            // Any other "--" word before the command is refused; a word without "--" ends the
            // phase with i_ resting on it.
            if (a.rfind("--", 0) == 0)
                throw ErroDeUso(tr("unknown option: ") + a);
            break;
        }
        return true;
    }

    // A repeated option overwrites the value read earlier.
    bool opcaoDeConexao(const std::string& a) {
        if (a == "--host")
            o_.host = valorDe(a);
        else if (a == "--port")
            o_.porta = lePorta(valorDe(a));
        else if (a == "--user")
            o_.usuario = valorDe(a);
        else if (a == "--password")
            leSenha(a);
        else if (a == "--password-file")
            o_.arquivoSenha = valorDe(a);
        else if (a == "--database")
            o_.banco = valorDe(a);
        else if (a == "--config")
            o_.configuracao = valorDe(a);
        else
            return false;
        return true;
    }

    // Alone (last, or before another option or the command) it asks on the terminal.
    void leSenha(const std::string& a) {
        // Example: "--password --user u" and "--password process f" both set perguntaSenha, while
        // "--password s3cret process f" stores s3cret. For that reason a password that starts with
        // "--" or equals a command name cannot be given on the command line.
        if (i_ + 1 >= args_.size() || args_[i_ + 1].rfind("--", 0) == 0 || ehComando(args_[i_ + 1]))
            o_.perguntaSenha = true;
        else
            o_.senha = valorDe(a);
    }

    // False when --help leaves nothing more to read.
    bool leOpcoesDoComando() {
        // Options and operands may interleave in any order; operands keep the order they were
        // typed in.
        for (; i_ < args_.size(); ++i_) {
            const std::string& a = args_[i_];
            // After the command, --help sets Ajuda explicitly and skips every operand check.
            if (a == "--help" || a == "-h") {
                o_.comando = Comando::Ajuda;
                return false;
            }
            if (opcaoDoComando(a))
                continue;
            if (a.rfind("--", 0) == 0)
                throw ErroDeUso(tr("unknown option for ") + comando_ + ": " + a);
            posicionais_.push_back(a);
        }
        return true;
    }

    // validate, undo and unknown commands accept no options here, so every "--" word after them is
    // refused by the caller.
    bool opcaoDoComando(const std::string& a) {
        if (comando_ == "process" || comando_ == "check")
            return opcaoDeExecucao(a, comando_ == "process");
        if (comando_ == "report")
            return opcaoDeRelatorio(a);
        return false;
    }

    // check shares this table with process. processa gates the options only process takes, so
    // under check those options return false and are refused as unknown.
    bool opcaoDeExecucao(const std::string& a, bool processa) {
        if (a == "--backward")
            o_.reverso = true;
        else if (a == "--no-price")
            o_.semPreco = true;
        else if (processa && a == "--no-pipeline")
            o_.semPipeline = true;
        else if (processa && a == "--create-index")
            o_.criaIndice = true;
        else if (a == "--altered")
            o_.saidaAlterados = valorDe(a);
        else if (processa && a == "--not-altered")
            o_.saidaNaoAlterados = valorDe(a);
        else if (processa && a == "--log")
            o_.saidaLog = valorDe(a);
        else if (processa && a == "--check")
            o_.verificar = true;
        else if (a == "--grouped")
            o_.agrupado = true;
        else if (processa && a == "--undo")
            o_.saidaDesfazer = valorDe(a);
        else
            return false;
        return true;
    }

    // --altered here names the listing to read and goes into o_.arquivo. Because arquivo is a
    // plain string, temAlterados_ is what records that the option was given at all.
    bool opcaoDeRelatorio(const std::string& a) {
        if (a == "--backward") {
            o_.reverso = true;
        } else if (a == "--altered") {
            o_.arquivo = valorDe(a);
            temAlterados_ = true;
        } else if (a == "--out") {
            o_.saida = valorDe(a);
        } else {
            return false;
        }
        return true;
    }

    // The command and its operands, checked once all are read.
    void concluiComando() {
        // Example: "process a.txt b.txt" collects two operands and is refused here.
        if (comando_ == "validate" || comando_ == "process" || comando_ == "check") {
            if (posicionais_.size() != 1)
                throw ErroDeUso(comando_ + tr(" takes exactly one FILE"));
            o_.comando = comando_ == "validate"  ? Comando::Validar
                         : comando_ == "process" ? Comando::Processar
                                                 : Comando::Verificar;
            o_.arquivo = posicionais_[0];
        } else if (comando_ == "report") {
            // Here the single operand is the kind of listing, med or mat, not a file.
            if (posicionais_.size() != 1 || (posicionais_[0] != "med" && posicionais_[0] != "mat"))
                throw ErroDeUso(tr("report takes med or mat"));
            if (!temAlterados_)
                throw ErroDeUso(tr("report needs --altered FILE"));
            o_.comando = Comando::Relatorio;
            o_.material = posicionais_[0] == "mat";
        } else if (comando_ == "undo") {
            if (posicionais_.size() != 1)
                throw ErroDeUso(tr("undo takes exactly one SCRIPT"));
            o_.comando = Comando::Desfazer;
            o_.arquivo = posicionais_[0];
        } else {
            // Reached only for a word that is none of the five commands, and only after all of its
            // arguments were read.
            throw ErroDeUso(tr("unknown command: ") + comando_);
        }
    }

    std::vector<std::string> args_;
    // Index of the word being read. It is shared by both phases and by valorDe, which advances it
    // past each value.
    std::size_t i_ = 0;
    Opcoes o_;
    std::string comando_;
    // Words after the command that are neither options nor start with "--", in typed order.
    std::vector<std::string> posicionais_;
    // Set by report's --altered; checked in concluiComando.
    bool temAlterados_ = false;
};

} // namespace

// The first entry is dropped as the program name; an empty list is passed on as it is and ends in
// "missing command".
Opcoes interpreta(int argc, char** argv) {
    std::vector<std::string> args = plataforma::argumentos(argc, argv);
    if (!args.empty())
        args.erase(args.begin());
    return Interpretador(std::move(args)).interpreta();
}

} // namespace cli
