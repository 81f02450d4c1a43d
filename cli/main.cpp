// codrex-cli: the validation, the processing run and the not-altered report of the window,
// without windows, for scripts and scheduled jobs. Every rule lives in the shared logic;
// this file only reads arguments, connects and writes results.
#include "Codrex/versao.h"
#include "cli/check.h"
#include "cli/mensagens.h"
#include "cli/options.h"
#include "cli/saidas.h"
#include "cli/terminal.h"
#include "core/arquivo/import.h"
#include "core/base/config.h"
#include "core/base/cp1252.h"
#include "core/base/plataforma.h"
#include "core/desfazer/aplicadesfazer.h"
#include "core/desfazer/escritordesfazer.h"
#include "core/execucao/execucao.h"
#include "core/execucao/indice.h"
#include "core/execucao/processing.h"
#include "core/listagens/reports.h"
#include "db/ConexaoZeos.h"
#include "db/TravaExecucao.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

namespace {

enum Saida {
    Sucesso = 0,
    ArquivoInvalido = 1,
    ErroUso = 2,
    FalhaConexao = 3,
    ExecucaoAbortada = 4, // also stopped by a signal, or an item left in state unknown
    ItensComFalha = 5,
    PreviaComAchados = 6, // check, process --check: a finding that changes the run's meaning
    BancoOcupado = 7      // another run holds the database's lock; nothing was sent
};

// Texts from the shared logic and the server are Windows-1252.
void erro(const std::string& textoCp1252) {
    std::cerr << cp1252ParaUtf8(textoCp1252) << '\n';
}
// Our own messages are written in this file, in UTF-8.
void aviso(const char* textoUtf8) {
    std::cerr << textoUtf8 << '\n';
}

// The password: given on the command line (where every user of the machine can see it in
// the process list, so it works but warns), read from a file only its owner can read,
// asked on the terminal, or taken from CODREX_PASSWORD; otherwise the fixed one. Returns
// false after saying why.
bool senhaConexao(const cli::Opcoes& o, db::ConnectionSettings& s) {
    if (o.senha) {
        aviso(
            cli::tr("codrex-cli: warning: --password P can be seen by other users of this machine; "
                    "use --password alone, --password-file or CODREX_PASSWORD"));
        s.password = *o.senha;
    } else if (o.arquivoSenha) {
        const std::string& arquivo = *o.arquivoSenha;
        std::ifstream f(plataforma::caminho(arquivo), std::ios::binary);
        if (!f) {
            std::cerr << cli::tr("codrex-cli: password file cannot be read: ") << arquivo << '\n';
            return false;
        }
        if (plataforma::outrosPodemLer(arquivo)) {
            std::cerr << cli::tr("codrex-cli: password file can be read by other users: ")
                      << arquivo << cli::tr(" (chmod 600 it)\n");
            return false;
        }
        std::string linha;
        std::getline(f, linha);
        while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n'))
            linha.pop_back();
        s.password = linha;
    } else if (o.perguntaSenha) {
        if (!plataforma::entradaEhTerminal()) {
            aviso(cli::tr("codrex-cli: --password without a value asks on a terminal, and there "
                          "is none; use --password-file or CODREX_PASSWORD"));
            return false;
        }
        s.password = plataforma::leSemEco(cli::tr("Password: "));
    } else if (const char* ambiente = std::getenv("CODREX_PASSWORD")) {
        s.password = ambiente;
    }
    return true;
}

// The installation's file, unless another is named. A file named on the command line must
// be there and readable: running against a default server because of a typing error in
// --config would be worse than stopping. Returns false after saying why.
bool configuracaoConexao(const cli::Opcoes& o, db::ConnectionSettings& s) {
    const std::string caminho = o.configuracao ? *o.configuracao : caminhoConfiguracao();
    ConfiguracaoIni ini(caminho);
    if (o.configuracao && ini.estado() != ConfiguracaoIni::Estado::Lido) {
        const char* motivo = ini.estado() == ConfiguracaoIni::Estado::Ausente
                                 ? cli::tr("configuration file not found")
                             : ini.estado() == ConfiguracaoIni::Estado::NaoRegular
                                 ? cli::tr("configuration file is not a regular file")
                                 : cli::tr("configuration file cannot be read");
        std::cerr << "codrex-cli: " << motivo << ": " << caminho << '\n';
        return false;
    }
    s.host = ini.ReadString("configuracoes", "servidor");
    s.port = 3306;
    if (o.host)
        s.host = *o.host;
    if (o.porta)
        s.port = *o.porta;
    if (o.usuario)
        s.user = *o.usuario;
    if (o.banco)
        s.database = *o.banco;
    if (const std::string problema = db::problemaHost(s.host); !problema.empty()) {
        erro("codrex-cli: " + problema);
        return false;
    }
    return senhaConexao(o, s);
}

const char* nomeTipo(TipoArquivo t) {
    return t == TipoArquivo::Medicamento ? "Medicamento" : "Material";
}

// The window's validation, message for message. Returns the loaded table's kind, or exits.
struct Validacao {
    int saida = Sucesso;
    TipoArquivo tipo = TipoArquivo::Medicamento;
};

// The summary line goes to `resumo`: standard error when the listing itself is written to
// standard output, so that redirecting the output gives the listing alone.
Validacao valida(const std::string& caminho, ItemTable& med, ItemTable& mat, std::ostream& resumo) {
    Validacao v;
    if (!ArquivoExiste(caminho)) {
        aviso(mensagens::ArquivoNaoEncontrado);
        v.saida = ArquivoInvalido;
        return v;
    }
    Cabecalho cab = ReconheceCabecalho(LeCabecalho(caminho));
    if (!cab.tipo) {
        aviso(mensagens::ArquivoInvalido);
        v.saida = ArquivoInvalido;
        return v;
    }
    v.tipo = *cab.tipo;
    ItemTable& tabela = v.tipo == TipoArquivo::Medicamento ? med : mat;
    cli::BarraProgresso barra("Validando");
    ResultadoCarga r = ValidaArquivo(tabela, caminho, barra);
    barra.termina();
    resumo << "kind=" << nomeTipo(v.tipo) << " month=" << cp1252ParaUtf8(cab.mesReferencia)
           << " items=" << r.linhasDados << " bad=" << r.linhasRuins << std::endl;
    if (!r.valido()) {
        aviso(mensagens::LinhasRuins(v.tipo));
        v.saida = ArquivoInvalido;
    }
    return v;
}

// What the library said, and which server was tried: its message may name neither.
void falhaConexao(const std::exception& e, const db::ConnectionSettings& s) {
    erro(e.what());
    erro("Servidor: " + db::enderecoServidor(s));
}

// A session ready to use, or none when connecting failed (the reason already on stderr).
std::unique_ptr<db::ConexaoZeos> conecta(const db::ConnectionSettings& s,
                                         bool pipeline = db::pipelinePadrao()) {
    auto conexao = std::make_unique<db::ConexaoZeos>(s);
    conexao->setPipeline(pipeline);
    try {
        conexao->connect();
    } catch (const std::exception& e) {
        falhaConexao(e, s);
        return nullptr;
    }
    return conexao;
}

void relatorio(db::ConexaoZeos& conexao, TipoArquivo tipo,
               const std::vector<std::string>& alterados, bool reverso,
               std::vector<std::string>& saida) {
    db::Query consulta(conexao,
                       tipo == TipoArquivo::Medicamento ? "qyMedicamentos" : "qyMateriais");
    cli::BarraProgresso barra("Relatório");
    MontaNaoAlterados(consulta, ParametrosRelatorio(tipo), alterados,
                      reverso ? Direcao::Reverso : Direcao::Avante, saida, barra);
}

// The lock of the database is taken, by another run or another undo: since when and from
// where, as far as the server knows.
void recusaOcupado(const std::string& desde, const std::string& origem) {
    std::cerr << cli::tr("another Codrex run is processing this database since ")
              << (desde.empty() ? std::string(cli::tr("an unknown time")) : desde)
              << (origem.empty() ? std::string() : cli::tr(" (from ") + origem + ")")
              << cli::tr("; nothing was sent") << std::endl;
}

// The lock before anything is sent; none when connecting failed (the reason on stderr).
std::unique_ptr<db::TravaExecucao> trava(const db::ConnectionSettings& servidor) {
    try {
        return std::make_unique<db::TravaExecucao>(servidor);
    } catch (const std::exception& e) {
        falhaConexao(e, servidor);
        return nullptr;
    }
}

// Failures of our own, before anything was sent: an output that cannot be written.
bool abreSaidas(const std::function<void()>& abre) {
    try {
        abre();
        return true;
    } catch (const std::exception& e) {
        erro(e.what());
        return false;
    }
}

// The answers of codrex-cli to the steps of a run: the options decide them, and what the
// steps report goes to standard error (or standard output, for the preview's listing).
class InterlocutorCli : public InterlocutorExecucao {
public:
    InterlocutorCli(const cli::Opcoes& o, const db::ConnectionSettings& servidor,
                    const ItemTable& tabela, cli::LogDeComandos* log,
                    std::unique_ptr<EscritorDesfazer> desfazer)
        : o_(o), servidor_(servidor), tabela_(tabela), log_(log), desfazer_(std::move(desfazer)) {}

    bool querPrevia() override { return o_.verificar; }
    bool seguePrevia(const Previa& p) override {
        // The listing may be what standard output carries: the findings then go to
        // standard error.
        std::ostream& saida = o_.saidaAlterados ? std::cout : std::cerr;
        achados_ = cli::mostraPrevia(p, nullptr, saida);
        if (o_.agrupado)
            saida << LinhaResumoLotes(p) << std::endl;
        return !achados_;
    }
    // Without an index on the price rows' code column every statement reads the whole
    // table: say so with the estimate, or create the index when asked to. Either way the
    // run follows.
    bool criaIndice(const SituacaoIndice& s) override {
        const EsquemaRamo& e = EsquemaDe(tabela_.tipo());
        const std::string onde = std::string(e.valores) + "(" + e.codigo + ")";
        if (!o_.criaIndice) {
            std::cerr << cli::tr("no index on ") << onde << cli::tr(": this run should take about ")
                      << cp1252ParaUtf8(DuracaoAproximada(s.segundosSem))
                      << cli::tr("; with the index about ")
                      << cp1252ParaUtf8(DuracaoAproximada(s.segundosCom))
                      << cli::tr(" (--create-index creates ") << NomeIndiceCodrex
                      << cli::tr(" first)\n");
            return false;
        }
        std::cerr << cli::tr("creating index ") << NomeIndiceCodrex << cli::tr(" on ") << onde
                  << "\n";
        return true;
    }
    void indiceCriado(const ResultadoCriacaoIndice& r) override {
        if (!r.criado)
            erro(r.mensagem);
    }
    std::unique_ptr<EscritorDesfazer> abreDesfazer() override { return std::move(desfazer_); }
    void desfazerIncompleto(const std::string& mensagem) override {
        erro(mensagem);
        desfazerIncompleto_ = true;
    }
    ConsultasProcessamento* consultas() override {
        const bool pipeline = db::pipelinePadrao() && !o_.semPipeline &&
                              !pipelineDesligado(ConfiguracaoIni(
                                  o_.configuracao ? *o_.configuracao : caminhoConfiguracao()));
        conexao_ = conecta(servidor_, pipeline);
        if (!conexao_)
            return nullptr;
        conexao_->setObserver(log_);
        qyTemp_ = std::make_unique<db::Query>(*conexao_, "qyTemp");
        qyBusca_ = std::make_unique<db::Query>(*conexao_, "qyBusca");
        qyTroca_ = std::make_unique<db::Query>(*conexao_, "qyTroca");
        consultas_.emplace(ConsultasProcessamento{*conexao_, *qyTemp_, *qyBusca_, *qyTroca_});
        return &*consultas_;
    }

    bool achados() const { return achados_; }
    bool desfazerIncompleto() const { return desfazerIncompleto_; }
    // The run itself began: a failure from here on aborts a run, not its preparations.
    bool execucaoIniciada() const { return consultas_.has_value(); }
    db::ConexaoZeos* conexao() const { return conexao_.get(); }

private:
    const cli::Opcoes& o_;
    const db::ConnectionSettings& servidor_;
    const ItemTable& tabela_;
    cli::LogDeComandos* log_;
    std::unique_ptr<EscritorDesfazer> desfazer_;
    std::unique_ptr<db::ConexaoZeos> conexao_;
    std::unique_ptr<db::Query> qyTemp_, qyBusca_, qyTroca_;
    std::optional<ConsultasProcessamento> consultas_;
    bool achados_ = false, desfazerIncompleto_ = false;
};

// Where a run's outputs go. Every one exists and is writable before the server hears from
// us; the altered listing goes to standard output when no file is named.
struct SaidasExecucao {
    cli::Saidas saidas;
    cli::ArquivoSaida* alterados = nullptr;
    cli::ArquivoSaida* naoAlterados = nullptr;
    std::unique_ptr<cli::ArquivoSaida> saidaPadrao;
    std::unique_ptr<cli::LogDeComandos> log;
};

bool abreSaidasExecucao(const cli::Opcoes& o, SaidasExecucao& s) {
    cli::ArquivoSaida* arqLog = nullptr;
    if (!abreSaidas([&] {
            s.alterados = s.saidas.abre(o.saidaAlterados);
            s.naoAlterados = s.saidas.abre(o.saidaNaoAlterados);
            arqLog = s.saidas.abre(o.saidaLog);
        }))
        return false;
    if (!s.alterados) {
        s.saidaPadrao = cli::ArquivoSaida::saidaPadrao();
        s.alterados = s.saidaPadrao.get();
    }
    if (arqLog)
        s.log = std::make_unique<cli::LogDeComandos>(*arqLog);
    return true;
}

// The undo script is rewritten in restoring order at the end, so it keeps a file of its
// own; it is opened here with the others all the same. False after saying why.
bool abreScriptDesfazer(const cli::Opcoes& o, std::unique_ptr<EscritorDesfazer>& desfazer) {
    if (!o.saidaDesfazer)
        return true;
    desfazer = std::make_unique<EscritorDesfazer>(*o.saidaDesfazer);
    if (desfazer->abre())
        return true;
    erro(desfazer->erro());
    return false;
}

std::string ondeParou(const cli::AcompanhaExecucao& acompanha) {
    return std::to_string(acompanha.concluidos()) + Cp1252(cli::tr(" of ")) +
           std::to_string(acompanha.total()) + Cp1252(cli::tr(" items done")) +
           (acompanha.ultimo().empty()
                ? std::string()
                : Cp1252(cli::tr("; last item done: ")) + acompanha.ultimo());
}

// A failure before the run itself began aborts its preparations; after, the run, and the
// user learns where it stopped. Failures before this one were reported as they happened,
// the listing is on disk.
int execucaoAbortada(const std::exception& e, const InterlocutorCli& interlocutor,
                     const cli::AcompanhaExecucao& acompanha) {
    erro(e.what());
    if (!interlocutor.execucaoIniciada())
        return ExecucaoAbortada;
    if (!acompanha.registroSemCodigo().empty())
        erro("item " + acompanha.registroSemCodigo() +
             Cp1252(cli::tr(": registration written, code not updated")));
    erro(Cp1252(cli::tr("run aborted: ")) + ondeParou(acompanha));
    if (acompanha.estadosDesconhecidos() > 0)
        aviso(cli::tr("items in state unknown are named above: check them or run again"));
    return ExecucaoAbortada;
}

// The steps that kept the run from starting, as exit codes; none when it ran.
std::optional<int> saidaAntesDaExecucao(const ResultadoPassos& r) {
    switch (r.fim) {
    case FimPassos::BancoOcupado:
        recusaOcupado(r.ocupadoDesde, r.ocupadoOrigem);
        return BancoOcupado;
    case FimPassos::RecusadoNaPrevia:
        return PreviaComAchados;
    case FimPassos::SemSessao:
        return FalhaConexao;
    case FimPassos::Executado:
        break;
    }
    return std::nullopt;
}

const char* semRelatorio(bool comRelatorio) {
    return comRelatorio ? cli::tr("; the not-altered report was not made") : "";
}

void dizTravaPerdida(const ResultadoPassos& r, const cli::AcompanhaExecucao& acompanha,
                     bool comRelatorio) {
    if (!r.erroTrava.empty()) {
        // The server does not answer: as a lost connection, one statement earlier.
        erro(r.erroTrava);
        erro(Cp1252(cli::tr("run aborted: the database lock could not be confirmed: ")) +
             ondeParou(acompanha));
        return;
    }
    erro(Cp1252(cli::tr("the database lock was lost (its connection is gone, or another run "
                        "holds it): stopped before the next item, so as not to write "
                        "alongside another run: ")) +
         ondeParou(acompanha) + Cp1252(semRelatorio(comRelatorio)));
}

// Committed all the same: the database and the undo script hold these items.
void dizListagemIncompleta(const cli::AcompanhaExecucao& acompanha) {
    erro(Cp1252(cli::tr("the altered listing could not be written: ")) + acompanha.erroListagem());
    for (const std::string& item : acompanha.naoListados())
        erro("item " + item + Cp1252(cli::tr(": code updated and committed, not in the listing")));
    erro(Cp1252(cli::tr("run stopped: ")) + ondeParou(acompanha));
}

// A run that stopped before its last item, or left its listing or undo script incomplete:
// said, as an exit code; none when it went to its end whole.
std::optional<int> saidaDeParada(const ResultadoPassos& r, const InterlocutorCli& interlocutor,
                                 const cli::AcompanhaExecucao& acompanha, bool comRelatorio) {
    if (r.travaPerdida) {
        dizTravaPerdida(r, acompanha, comRelatorio);
        return ExecucaoAbortada;
    }
    if (!acompanha.erroListagem().empty()) {
        dizListagemIncompleta(acompanha);
        return ExecucaoAbortada;
    }
    if (interlocutor.desfazerIncompleto())
        return ExecucaoAbortada;
    if (r.processamento.interrompido) {
        erro(Cp1252(cli::tr("stopped by signal ")) + std::to_string(cli::sinalRecebido()) + ": " +
             ondeParou(acompanha) + Cp1252(semRelatorio(comRelatorio)));
        return ExecucaoAbortada;
    }
    return std::nullopt;
}

bool escreveNaoAlterados(db::ConexaoZeos& conexao, TipoArquivo tipo,
                         const std::vector<std::string>& alterados, bool reverso,
                         cli::ArquivoSaida& saida) {
    std::vector<std::string> naoAlterados;
    try {
        relatorio(conexao, tipo, alterados, reverso, naoAlterados);
    } catch (const std::exception& e) {
        erro(e.what());
        return false;
    }
    cli::escreveListagem(naoAlterados, saida);
    return true;
}

int processa(const cli::Opcoes& o, const db::ConnectionSettings& servidor) {
    ItemTable med(TipoArquivo::Medicamento), mat(TipoArquivo::Material);
    Validacao v = valida(o.arquivo, med, mat, o.saidaAlterados ? std::cout : std::cerr);
    if (v.saida != Sucesso)
        return v.saida;
    ItemTable& tabela = v.tipo == TipoArquivo::Medicamento ? med : mat;

    SaidasExecucao saidas;
    std::unique_ptr<EscritorDesfazer> desfazer;
    if (!abreSaidasExecucao(o, saidas) || !abreScriptDesfazer(o, desfazer))
        return ErroUso;

    InterlocutorCli interlocutor(o, servidor, tabela, saidas.log.get(), std::move(desfazer));
    PassosExecucao passos(servidor, tabela, !o.reverso, !o.semPreco);
    passos.emLotes(o.agrupado);
    // The preview's own connection carries the log too: it shows that only SELECTs went
    // before the run.
    passos.registraComandos(saidas.log.get());
    std::vector<std::string> alterados;
    cli::AcompanhaExecucao acompanha(*saidas.alterados);
    ResultadoPassos r;
    cli::instalaParadaPorSinal();
    try {
        cli::BarraProgresso barra("Processando");
        r = passos.executa(interlocutor, {&acompanha}, alterados, barra);
    } catch (const db::ErroConexao& e) {
        falhaConexao(e, servidor);
        return FalhaConexao;
    } catch (const std::exception& e) {
        return execucaoAbortada(e, interlocutor, acompanha);
    }
    if (const std::optional<int> saida = saidaAntesDaExecucao(r))
        return *saida;
    if (const std::optional<int> saida =
            saidaDeParada(r, interlocutor, acompanha, saidas.naoAlterados != nullptr))
        return *saida;
    if (saidas.naoAlterados && !escreveNaoAlterados(*interlocutor.conexao(), v.tipo, alterados,
                                                    o.reverso, *saidas.naoAlterados))
        return ExecucaoAbortada;
    return r.processamento.itensComErro > 0 ? ItensComFalha : Sucesso;
}

// `check`: validated like process, then the preview only; nothing but SELECTs is sent.
// Standard output holds the findings and the summary alone.
int verifica(const cli::Opcoes& o, const db::ConnectionSettings& servidor) {
    ItemTable med(TipoArquivo::Medicamento), mat(TipoArquivo::Material);
    Validacao v = valida(o.arquivo, med, mat, std::cerr);
    if (v.saida != Sucesso)
        return v.saida;
    cli::Saidas saidas;
    cli::ArquivoSaida* arqAlterados = nullptr;
    if (!abreSaidas([&] { arqAlterados = saidas.abre(o.saidaAlterados); }))
        return ErroUso;
    std::unique_ptr<db::ConexaoZeos> conexao = conecta(servidor);
    if (!conexao)
        return FalhaConexao;
    try {
        const Previa p = PreveProcessamento(v.tipo == TipoArquivo::Medicamento ? med : mat,
                                            o.reverso ? Direcao::Reverso : Direcao::Avante,
                                            !o.semPreco, *conexao);
        const bool achados = cli::mostraPrevia(p, arqAlterados, std::cout);
        if (o.agrupado)
            std::cout << LinhaResumoLotes(p) << std::endl;
        return achados ? PreviaComAchados : Sucesso;
    } catch (const std::exception& e) {
        erro(e.what());
        return ExecucaoAbortada;
    }
}

int relatorioAvulso(const cli::Opcoes& o, const db::ConnectionSettings& servidor) {
    std::vector<std::string> alterados = cli::leListagem(o.arquivo);
    cli::Saidas saidas;
    cli::ArquivoSaida* arqSaida = nullptr;
    if (!abreSaidas([&] { arqSaida = saidas.abre(o.saida); }))
        return ErroUso;
    std::unique_ptr<cli::ArquivoSaida> saidaPadrao;
    if (!arqSaida) {
        saidaPadrao = cli::ArquivoSaida::saidaPadrao();
        arqSaida = saidaPadrao.get();
    }
    std::unique_ptr<db::ConexaoZeos> conexao = conecta(servidor);
    if (!conexao)
        return FalhaConexao;
    std::vector<std::string> naoAlterados;
    try {
        relatorio(*conexao, o.material ? TipoArquivo::Material : TipoArquivo::Medicamento,
                  alterados, o.reverso, naoAlterados);
    } catch (const std::exception& e) {
        erro(e.what());
        return ExecucaoAbortada;
    }
    cli::escreveListagem(naoAlterados, *arqSaida);
    return Sucesso;
}

int desfaz(const cli::Opcoes& o, const db::ConnectionSettings& servidor) {
    // The whole script is read and checked before anything is sent.
    ScriptDesfazer script;
    try {
        script = LeScriptDesfazer(o.arquivo);
    } catch (const ErroScriptDesfazer& e) {
        erro(e.what());
        return ArquivoInvalido;
    }
    if (!script.completo)
        aviso(cli::tr("The run that wrote this script did not finish: applying what it "
                      "committed, last first."));
    if (script.cortado)
        std::cerr << cli::tr("script cut short at line ") << script.linhaCorte << cli::tr(" (byte ")
                  << script.byteCorte << cli::tr("): applying its ") << script.blocos.size()
                  << cli::tr(" complete block(s) before the cut; what came after cannot be "
                             "undone from this file")
                  << std::endl;
    // Undoing while a run writes the same rows would leave both halves done.
    std::unique_ptr<db::TravaExecucao> trava = ::trava(servidor);
    if (!trava)
        return FalhaConexao;
    if (!trava->obtida()) {
        recusaOcupado(trava->desde(), trava->origem());
        return BancoOcupado;
    }
    std::unique_ptr<db::ConexaoZeos> conexao = conecta(servidor);
    if (!conexao)
        return FalhaConexao;
    ResultadoDesfazer r;
    try {
        r = AplicaDesfazer(*conexao, script);
    } catch (const ErroScriptDesfazer& e) {
        erro(e.what());
        return ArquivoInvalido;
    } catch (const std::exception& e) {
        erro(e.what());
        return ExecucaoAbortada;
    }
    for (const std::string& d : r.descricaoPuladas)
        erro(Cp1252(cli::tr("skipped: ")) + d);
    if (r.restauradas == 0 && r.puladas == 0 && r.jaRestauradas > 0)
        std::cout << cli::tr("nothing to restore: all ") << r.jaRestauradas
                  << cli::tr(" rows already hold their values from before the run\n");
    std::cout << "restored=" << r.restauradas << " skipped=" << r.puladas
              << " already=" << r.jaRestauradas << std::endl;
    // A cut script leaves part of the run in place: not a success either.
    return r.puladas > 0 || script.cortado ? ItensComFalha : Sucesso;
}

} // namespace

int main(int argc, char** argv) {
    plataforma::preparaProcesso();
    cli::Opcoes o;
    try {
        o = cli::interpreta(argc, argv);
    } catch (const cli::ErroDeUso& e) {
        std::cerr << "codrex-cli: " << e.what() << "\n" << cli::uso();
        return ErroUso;
    }
    if (o.comando == cli::Comando::Ajuda) {
        std::cout << cli::uso();
        return Sucesso;
    }
    if (o.comando == cli::Comando::Versao) {
        std::cout << "codrex-cli " << CODREX_VERSAO << '\n';
        return Sucesso;
    }
    db::ConnectionSettings servidor;
    if (!configuracaoConexao(o, servidor))
        return ErroUso;
    try {
        db::initClientLibrary();
        switch (o.comando) {
        case cli::Comando::Ajuda:
        case cli::Comando::Versao:
            break;
        case cli::Comando::Validar: {
            ItemTable med(TipoArquivo::Medicamento), mat(TipoArquivo::Material);
            return valida(o.arquivo, med, mat, std::cout).saida;
        }
        case cli::Comando::Processar:
            return processa(o, servidor);
        case cli::Comando::Relatorio:
            return relatorioAvulso(o, servidor);
        case cli::Comando::Verificar:
            return verifica(o, servidor);
        case cli::Comando::Desfazer:
            return desfaz(o, servidor);
        }
    } catch (const std::exception& e) {
        // A file that cannot be read (header or listing) is the only failure left here.
        erro(e.what());
        return ArquivoInvalido;
    }
    return Sucesso;
}
