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

const char* uso() {
    return emPortugues() ? USO_PT : USO;
}

namespace {

unsigned lePorta(const std::string& texto) {
    if (texto.empty() || texto.size() > 5 ||
        texto.find_first_not_of("0123456789") != std::string::npos)
        throw ErroDeUso(tr("invalid port: ") + texto);
    unsigned long valor = std::strtoul(texto.c_str(), nullptr, 10);
    if (valor == 0 || valor > 65535)
        throw ErroDeUso(tr("invalid port: ") + texto);
    return static_cast<unsigned>(valor);
}

bool ehComando(const std::string& a) {
    return a == "validate" || a == "process" || a == "check" || a == "report" || a == "undo";
}

} // namespace

Opcoes interpreta(int argc, char** argv) {
    std::vector<std::string> args = plataforma::argumentos(argc, argv);
    if (!args.empty())
        args.erase(args.begin());
    Opcoes o;
    std::size_t i = 0;
    auto valorDe = [&](const std::string& opcao) -> std::string {
        if (i + 1 >= args.size())
            throw ErroDeUso(opcao + tr(" needs a value"));
        return args[++i];
    };

    // Connection options come before the command.
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h")
            return o;
        if (a == "--version") {
            o.comando = Comando::Versao;
            return o;
        }
        if (a == "--host")
            o.host = valorDe(a);
        else if (a == "--port")
            o.porta = lePorta(valorDe(a));
        else if (a == "--user")
            o.usuario = valorDe(a);
        else if (a == "--password") {
            // Alone (last, or before another option or the command) it asks on the terminal.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0 || ehComando(args[i + 1]))
                o.perguntaSenha = true;
            else
                o.senha = valorDe(a);
        } else if (a == "--password-file")
            o.arquivoSenha = valorDe(a);
        else if (a == "--database")
            o.banco = valorDe(a);
        else if (a == "--config")
            o.configuracao = valorDe(a);
        else if (a.rfind("--", 0) == 0)
            throw ErroDeUso(tr("unknown option: ") + a);
        else
            break;
    }
    if (i >= args.size())
        throw ErroDeUso(tr("missing command"));

    const std::string comando = args[i++];
    std::vector<std::string> posicionais;
    bool temAlterados = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.comando = Comando::Ajuda;
            return o;
        }
        const bool processaOuVerifica = comando == "process" || comando == "check";
        if (processaOuVerifica && a == "--backward")
            o.reverso = true;
        else if (processaOuVerifica && a == "--no-price")
            o.semPreco = true;
        else if (comando == "process" && a == "--no-pipeline")
            o.semPipeline = true;
        else if (comando == "process" && a == "--create-index")
            o.criaIndice = true;
        else if (processaOuVerifica && a == "--altered")
            o.saidaAlterados = valorDe(a);
        else if (comando == "process" && a == "--not-altered")
            o.saidaNaoAlterados = valorDe(a);
        else if (comando == "process" && a == "--log")
            o.saidaLog = valorDe(a);
        else if (comando == "process" && a == "--check")
            o.verificar = true;
        else if (processaOuVerifica && a == "--grouped")
            o.agrupado = true;
        else if (comando == "process" && a == "--undo")
            o.saidaDesfazer = valorDe(a);
        else if (comando == "report" && a == "--backward")
            o.reverso = true;
        else if (comando == "report" && a == "--altered") {
            o.arquivo = valorDe(a);
            temAlterados = true;
        } else if (comando == "report" && a == "--out")
            o.saida = valorDe(a);
        else if (a.rfind("--", 0) == 0)
            throw ErroDeUso(tr("unknown option for ") + comando + ": " + a);
        else
            posicionais.push_back(a);
    }

    if (comando == "validate" || comando == "process" || comando == "check") {
        if (posicionais.size() != 1)
            throw ErroDeUso(comando + tr(" takes exactly one FILE"));
        o.comando = comando == "validate"  ? Comando::Validar
                    : comando == "process" ? Comando::Processar
                                           : Comando::Verificar;
        o.arquivo = posicionais[0];
    } else if (comando == "report") {
        if (posicionais.size() != 1 || (posicionais[0] != "med" && posicionais[0] != "mat"))
            throw ErroDeUso(tr("report takes med or mat"));
        if (!temAlterados)
            throw ErroDeUso(tr("report needs --altered FILE"));
        o.comando = Comando::Relatorio;
        o.material = posicionais[0] == "mat";
    } else if (comando == "undo") {
        if (posicionais.size() != 1)
            throw ErroDeUso(tr("undo takes exactly one SCRIPT"));
        o.comando = Comando::Desfazer;
        o.arquivo = posicionais[0];
    } else {
        throw ErroDeUso(tr("unknown command: ") + comando);
    }
    return o;
}

} // namespace cli
