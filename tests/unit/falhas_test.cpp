// codrex-cli under faults, against real servers: the server killed, the connection killed
// from another session, a COMMIT whose reply never comes back, the program itself stopped by
// a signal, outputs that cannot be written, a server that never answers, two runs at once.
// Whatever happens, the record must match the database: every item whose code was changed is
// in the altered listing (or named on stderr as in state unknown), and every listed item was
// changed.
#include "core/arquivo/import.h"
#include "core/base/cp1252.h"
#include "core/execucao/processing.h"
#include "db/TravaExecucao.h"
#include "tests/support/cli.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kRaiz = std::string(CODREX_FIXTURES) + "/../..";

using testcli::le;
using testcli::linhas;

// A child process with its output in files.
struct Processo {
    pid_t pid = -1;

    Processo(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
        pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Processo() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The exit code, 128 + signal when killed, -1 when still running after `limite` (then it
    // is killed).
    int espera(std::chrono::milliseconds limite = 60s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > fim) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Waits until `condicao` holds; false after `limite`.
template <class F> bool aguarda(F condicao, std::chrono::milliseconds limite = 30s) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (!condicao()) {
        if (std::chrono::steady_clock::now() > fim)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The test server's port swapped for another one while it lives, so the fixtures' helpers
// build databases there.
class OutroServidor {
public:
    explicit OutroServidor(unsigned porta) {
        const char* p = std::getenv("CODREX_TEST_PORT");
        antes_ = p ? p : "";
        ::setenv("CODREX_TEST_PORT", std::to_string(porta).c_str(), 1);
    }
    ~OutroServidor() { ::setenv("CODREX_TEST_PORT", antes_.c_str(), 1); }

private:
    std::string antes_;
};

unsigned portaLivre() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// Item i (from 1) renumbers "A<i>" to "N<i>"; each has one Unimed price row, so an item is
// either wholly changed or not at all. Names sort in item order.
std::string codigo(char prefixo, int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%07d", prefixo, i);
    return b;
}

db::ConnectionSettings geraBanco(const std::string& nome, int itens) {
    const auto b = testdb::criarBanco(nome, false);
    const std::string n = std::to_string(itens);
    testdb::executar(
        b, "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENsigla, CONVENunimed) VALUES "
           "(1, 'UNIMED TESTE', 'UNI', 'S');"
           "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) "
           "SELECT seq, CONCAT('MEDICAMENTO ', seq), '' FROM seq_1_to_" +
               n +
               ";"
               "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
               "VALMEDcodigoitemconvenio, VALMEDvalor) SELECT seq, 1, "
               "CONCAT('A', LPAD(seq, 7, '0')), 10 FROM seq_1_to_" +
               n);
    return b;
}

fs::path geraTabela(const fs::path& caminho, int itens) {
    std::ofstream f(caminho, std::ios::binary);
    f << "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;\r\n";
    for (int i = 1; i <= itens; ++i)
        f << codigo('N', i) << ';' << codigo('A', i) << ";x;ITEM " << codigo('I', i)
          << ";x;x;x;x;UN;x;x;REG" << i << ";x;x;x;x;x;x;1,00\r\n";
    return caminho;
}

// Items whose price row now carries the new code.
std::set<std::string> mudados(const db::ConnectionSettings& b) {
    std::set<std::string> r;
    for (const auto& l : testdb::consultar(b, "SELECT VALMEDcodigoitemconvenio FROM "
                                              "valoresmedicamentos WHERE "
                                              "VALMEDcodigoitemconvenio LIKE 'N%'"))
        r.insert(*l[0]);
    return r;
}

std::set<std::string> listados(const fs::path& listagem) {
    std::set<std::string> r;
    const auto ls = linhas(le(listagem));
    for (std::size_t i = 4; i < ls.size(); ++i)
        r.insert(ls[i].substr(0, 8));
    return r;
}

// Items named on stderr as in state unknown.
std::set<std::string> desconhecidos(const std::string& err) {
    std::set<std::string> r;
    for (const auto& l : linhas(err))
        if (l.rfind("item ", 0) == 0 && l.find("state unknown") != std::string::npos)
            r.insert(l.substr(5, 8));
    return r;
}

// The texts of the statements that connections to database `b` sent from server time
// `desde` on, read from the general log (other programs' databases left out).
std::vector<std::string> enviadosAoBanco(const db::ConnectionSettings& b,
                                         const std::string& desde) {
    std::vector<std::string> r;
    db::ConnectionSettings central = b; // the asking itself stays out of the answer
    central.database = "mysql";
    for (const auto& l : testdb::consultar(
             central,
             "SELECT q.argument FROM mysql.general_log q JOIN mysql.general_log c ON "
             "c.thread_id = q.thread_id AND c.command_type = 'Connect' AND c.argument LIKE "
             "'% on " +
                 b.database + " %' AND c.event_time >= '" + desde +
                 "' WHERE q.command_type = 'Query' AND q.event_time >= '" + desde + "'"))
        r.push_back(l[0].value_or(""));
    return r;
}

std::string agora(const db::ConnectionSettings& b) {
    return *testdb::valor(b, "SELECT NOW(6)");
}

std::string conexao(const db::ConnectionSettings& b) {
    return "--host 127.0.0.1 --port " + std::to_string(b.port) + " --database " + b.database;
}

std::vector<std::string> argumentos(const std::string& texto) {
    std::vector<std::string> r{CODREX_CLI};
    std::istringstream in(texto);
    std::string a;
    while (in >> a)
        r.push_back(a);
    return r;
}

class Falhas : public testcli::Pasta {
protected:
    Falhas() : testcli::Pasta("codrex_falhas_") {}

    int quantasListadas() { return static_cast<int>(linhas(le(dir / "alt.txt")).size()) - 4; }

    // With `run` held still mid-run (its lock stays with it on the server), starts `outro` and
    // returns its exit code; then `run` is stopped, which it does between items, with exit 4.
    int comExecucaoParada(Processo& run, const std::string& outro) {
        ::kill(run.pid, SIGSTOP);
        Processo segundo(argumentos(outro), dir / "out2", dir / "err2");
        const int saida = segundo.espera();
        ::kill(run.pid, SIGTERM);
        ::kill(run.pid, SIGCONT);
        EXPECT_EQ(run.espera(), 4) << le(dir / "err1");
        return saida;
    }

    // The second process was turned away by the first run's lock.
    void confereRecusadoPelaTrava(int saida) {
        const std::string err = le(dir / "err2");
        EXPECT_EQ(saida, 7) << err;
        EXPECT_NE(err.find("another Codrex run is processing this database since 20"),
                  std::string::npos)
            << err;
    }
};

// ------------------------------------------------------------------------------------------
// Faults in the middle of a run.

enum class Falha { SigTerm, SigKill, KillConexao, ServidorMorto, CommitSemResposta };

struct CasoFalha {
    const char* nome;
    Falha falha;
    int saida;          // exit code; 128 + signal when the program is killed
    const char* noErro; // expected on stderr ("" for none)
    bool admiteEmVoo;   // one item may be committed and not yet listed (SIGKILL only)
};

constexpr int kItens = 1500;
constexpr int kApos = 40; // items listed before the fault strikes
constexpr int kCommitPerdido = 40;
constexpr int kRecusado = 5; // refused by the server, long before any fault

TEST_F(Falhas, EveryChangedItemIsListedOrNamedAfterAnyFault) {
    const std::vector<CasoFalha> casos = {
        {"SIGTERM", Falha::SigTerm, 4, "stopped by signal 15", false},
        {"SIGKILL", Falha::SigKill, 128 + SIGKILL, "", true},
        {"connection killed", Falha::KillConexao, 4, "run aborted: ", false},
        {"server killed", Falha::ServidorMorto, 4, "run aborted: ", false},
        {"COMMIT reply lost", Falha::CommitSemResposta, 4, "state unknown", false},
    };
    const fs::path tabela = geraTabela(dir / "tabela.csv", kItens);

    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The server is killed only when it is a private one of this test.
        std::unique_ptr<OutroServidor> privado;
        const fs::path pastaServidor = dir / "servidor";
        unsigned portaPrivada = 0;
        auto db = [&](const std::string& acao) {
            const std::string cmd = "bash " + kRaiz + "/scripts/db.sh " + acao + " >>" +
                                    (dir / "db.log").string() + " 2>&1";
            return std::system(cmd.c_str());
        };
        // Whatever ends this case, a failed assertion included, the private server goes.
        struct Para {
            std::function<void()> f;
            ~Para() {
                if (f)
                    f();
            }
        } paraServidor;
        if (c.falha == Falha::ServidorMorto) {
            portaPrivada = portaLivre();
            paraServidor.f = [&] { db("stop " + pastaServidor.string()); };
            ASSERT_EQ(db("start " + pastaServidor.string() + " " + std::to_string(portaPrivada)), 0)
                << le(dir / "db.log");
            privado = std::make_unique<OutroServidor>(portaPrivada);
        }
        const auto b = geraBanco("codrex_falhas", kItens);
        fs::remove(dir / "alt.txt");
        // An item the server refuses before the fault: it must still be reported.
        testdb::executar(b, "CREATE TRIGGER recusa BEFORE UPDATE ON valoresmedicamentos FOR EACH "
                            "ROW IF NEW.VALMEDcodigoitemconvenio = '" +
                                codigo('N', kRecusado) +
                                "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'; "
                                "END IF");

        std::unique_ptr<Processo> proxy;
        std::string destino = conexao(b);
        if (c.falha == Falha::CommitSemResposta) {
            proxy = std::make_unique<Processo>(
                std::vector<std::string>{"python3", kRaiz + "/tests/support/proxy_mysql.py",
                                         "drop-commit", "127.0.0.1", std::to_string(b.port),
                                         std::to_string(kCommitPerdido)},
                dir / "proxy.out", dir / "proxy.err");
            ASSERT_TRUE(aguarda([&] { return !le(dir / "proxy.out").empty(); }))
                << le(dir / "proxy.err");
            destino = "--host 127.0.0.1 --port " + linhas(le(dir / "proxy.out"))[0] +
                      " --database " + b.database;
        }

        Processo cli(argumentos(destino + " process " + tabela.string() + " --altered " +
                                (dir / "alt.txt").string()),
                     dir / "out", dir / "err");
        if (c.falha != Falha::CommitSemResposta) {
            ASSERT_TRUE(aguarda([&] { return quantasListadas() >= kApos; })) << le(dir / "err");
            switch (c.falha) {
            case Falha::SigTerm:
                ::kill(cli.pid, SIGTERM);
                break;
            case Falha::SigKill:
                ::kill(cli.pid, SIGKILL);
                break;
            case Falha::KillConexao: {
                // The run's own session is the newest connection on its database; the lock's
                // is older and idle.
                const auto id = testdb::valor(
                    b, "SELECT MAX(ID) FROM information_schema.PROCESSLIST WHERE DB = '" +
                           b.database + "' AND ID <> CONNECTION_ID()");
                ASSERT_TRUE(id.has_value());
                testdb::executar(b, "KILL " + *id);
                break;
            }
            case Falha::ServidorMorto: {
                const std::string pid = linhas(le(pastaServidor / "mysqld.pid"))[0];
                ::kill(std::stoi(pid), SIGKILL);
                ASSERT_TRUE(aguarda([&] { return ::kill(std::stoi(pid), 0) != 0; }));
                break;
            }
            case Falha::CommitSemResposta:
                break;
            }
        }
        const int saida = cli.espera();
        const std::string err = le(dir / "err");
        EXPECT_EQ(saida, c.saida) << err;
        EXPECT_NE(err.find(c.noErro), std::string::npos) << err;
        EXPECT_NE(err.find("item " + codigo('N', kRecusado) + " / " + codigo('A', kRecusado) +
                           " (ITEM " + codigo('I', kRecusado) + "), c\xC3\xB3" +
                           "digo: SQL Error: recusado"),
                  std::string::npos)
            << err;
        if (c.falha == Falha::ServidorMorto) {
            ASSERT_EQ(db("start " + pastaServidor.string() + " " + std::to_string(portaPrivada)), 0)
                << le(dir / "db.log");
        }

        const auto noBanco = mudados(b);
        const auto naListagem = listados(dir / "alt.txt");
        const auto incertos = desconhecidos(err);
        ASSERT_GE(naListagem.size(), std::size_t{kApos - 2});
        const int ultimoListado = std::stoi(naListagem.rbegin()->substr(1));
        EXPECT_FALSE(noBanco.count(codigo('N', kRecusado)));
        EXPECT_LT(noBanco.size(), std::size_t{kItens}) << "the fault came too late to matter";
        for (const auto& l : naListagem)
            EXPECT_TRUE(noBanco.count(l)) << l << " listed but not changed";
        std::vector<std::string> fora;
        for (const auto& m : noBanco)
            if (!naListagem.count(m) && !incertos.count(m))
                fora.push_back(m);
        if (c.admiteEmVoo) {
            // SIGKILL can land between the COMMIT's reply and the line's write: at most that
            // one item, the one right after the last listed.
            EXPECT_LE(fora.size(), 1u);
            if (fora.size() == 1) {
                EXPECT_EQ(fora[0], codigo('N', ultimoListado + 1));
            }
        } else {
            EXPECT_TRUE(fora.empty()) << fora.size() << " changed, neither listed nor named, first "
                                      << (fora.empty() ? "" : fora[0]);
        }

        switch (c.falha) {
        case Falha::SigTerm: {
            // The last item done is named, and it is the last one listed.
            const std::string ultimo = codigo('N', ultimoListado);
            EXPECT_NE(err.find("last item done: " + ultimo + " / "), std::string::npos) << err;
            EXPECT_TRUE(incertos.empty());
            break;
        }
        case Falha::CommitSemResposta: {
            // Committed on the server, never confirmed to the client: named, not listed.
            const std::string perdido = codigo('N', kCommitPerdido);
            EXPECT_EQ(incertos, std::set<std::string>{perdido}) << err;
            EXPECT_TRUE(noBanco.count(perdido));
            EXPECT_FALSE(naListagem.count(perdido));
            EXPECT_EQ(naListagem.size(), std::size_t{kCommitPerdido - 2}); // less the refused
            break;
        }
        default:
            break;
        }

        privado.reset();
        if (proxy)
            ::kill(proxy->pid, SIGTERM);
    }
}

// ------------------------------------------------------------------------------------------
// Records that cannot be written.

// The item named on stderr as committed and missing from the listing, from its codes.
std::vector<std::string> naoListados(const std::string& err) {
    std::vector<std::string> r;
    for (const auto& l : linhas(err))
        if (l.rfind("item ", 0) == 0 &&
            l.find(": code updated and committed, not in the listing") != std::string::npos)
            r.push_back(l.substr(5, 8));
    return r;
}

// A listing that stops taking lines (a full device, a reader that went away): the item just
// committed is named, nothing after it is sent, and the message reads as the user's text.
TEST_F(Falhas, ListingThatCannotBeWrittenNamesTheCommittedItemAndStops) {
    enum class Destino { DispositivoCheio, PipeFechado };
    struct Caso {
        const char* nome;
        Destino destino;
    };
    const fs::path tabela = geraTabela(dir / "tabela.csv", kItens);
    for (const Caso& c : {Caso{"full device", Destino::DispositivoCheio},
                          Caso{"closed pipe", Destino::PipeFechado}}) {
        SCOPED_TRACE(c.nome);
        const auto b = geraBanco("codrex_falhas_listagem", kItens);
        const fs::path montagem = dir / "pequeno";
        std::string cmd;
        if (c.destino == Destino::DispositivoCheio) {
            // 64 KiB hold the header and a few hundred lines of the 1,500.
            fs::create_directories(montagem);
            if (std::system(
                    ("mount -t tmpfs -o size=64k tmpfs " + montagem.string() + " 2>/dev/null")
                        .c_str()) != 0) {
                ADD_FAILURE() << "not run: a tmpfs cannot be mounted here (needs root)";
                continue;
            }
            cmd = testcli::comando(dir, conexao(b) + " process " + tabela.string() + " --altered " +
                                            (montagem / "alt.txt").string());
        }
        int saida = -1;
        if (c.destino == Destino::DispositivoCheio) {
            const int status = std::system(cmd.c_str());
            saida = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else {
            // The listing on standard output, read by a reader that leaves after 3,000 bytes.
            // SIGPIPE as a shell gives it, whatever this test process inherited.
            int tubo[2];
            ASSERT_EQ(::pipe(tubo), 0);
            const pid_t pid = ::fork();
            if (pid == 0) {
                std::signal(SIGPIPE, SIG_DFL);
                ::close(tubo[0]);
                const int e = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(tubo[1], 1);
                ::dup2(e, 2);
                const auto args = argumentos(conexao(b) + " process " + tabela.string());
                std::vector<char*> argv;
                for (const auto& a : args)
                    argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                ::execvp(argv[0], argv.data());
                ::_exit(127);
            }
            ::close(tubo[1]);
            std::string lido;
            char buf[512];
            while (lido.size() < 3000) {
                const ssize_t n =
                    ::read(tubo[0], buf, std::min<std::size_t>(sizeof buf, 3000 - lido.size()));
                if (n <= 0)
                    break;
                lido.append(buf, static_cast<std::size_t>(n));
            }
            ::close(tubo[0]);
            std::ofstream(dir / "out", std::ios::binary) << lido;
            int status = 0;
            ::waitpid(pid, &status, 0);
            saida = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        const std::string err = le(dir / "err");
        std::string listagem =
            le(c.destino == Destino::DispositivoCheio ? montagem / "alt.txt" : dir / "out");
        if (c.destino == Destino::DispositivoCheio)
            std::system(("umount " + montagem.string()).c_str());

        EXPECT_EQ(saida, 4) << err;
        EXPECT_NE(err.find("the altered listing could not be written: N\xC3\xA3o foi "
                           "poss\xC3\xADvel gravar \""),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("run stopped: "), std::string::npos) << err;
        const auto nomeados = naoListados(err);
        if (nomeados.size() != 1) {
            ADD_FAILURE() << "not one item named as committed and not listed: " << err;
            continue;
        }
        // Items go in order: every one up to the named one was changed, none after it.
        const int ultimo = std::stoi(nomeados[0].substr(1));
        EXPECT_GT(ultimo, 4);
        EXPECT_LT(ultimo, kItens);
        std::set<std::string> esperados;
        for (int i = 1; i <= ultimo; ++i)
            esperados.insert(codigo('N', i));
        EXPECT_EQ(mudados(b), esperados);
        EXPECT_NE(err.find("last item done: " + nomeados[0] + " / "), std::string::npos) << err;
        // What did reach the listing are whole lines of changed items, in order.
        const auto ls = linhas(listagem);
        for (std::size_t i = 4; i + 1 < ls.size(); ++i)
            EXPECT_EQ(ls[i].substr(0, 8), codigo('N', static_cast<int>(i) - 3));
    }
}

// Failures between an item's two transactions: its registration is committed and its code
// update never goes. A look-up the server refuses (no right to read the catalogue's name)
// stands for any of them; the item is named as half done, one way of sending or the other.
TEST_F(Falhas, StopBetweenTheTwoTransactionsNamesTheHalfDoneItem) {
    const fs::path tabela = geraTabela(dir / "tabela.csv", 3);
    for (const char* modo : {"", " --no-pipeline"}) {
        SCOPED_TRACE(*modo ? "one at a time" : "pipelined");
        const auto b = geraBanco("codrex_falhas_meio", 3);
        const std::string banco = "`" + b.database + "`";
        testdb::executar(
            b, "DROP USER IF EXISTS codrex_parcial; CREATE USER codrex_parcial IDENTIFIED BY "
               "'parcial'; GRANT SELECT (medi_codi), UPDATE (medi_registroanvisa) ON " +
                   banco + ".bras_medicamentos TO codrex_parcial; GRANT SELECT ON " + banco +
                   ".valoresmedicamentos TO codrex_parcial; GRANT SELECT ON " + banco +
                   ".convenios TO codrex_parcial");
        Processo cli(argumentos(conexao(b) + " --user codrex_parcial --password parcial process " +
                                tabela.string() + " --altered " + (dir / "alt.txt").string() +
                                modo),
                     dir / "out", dir / "err");
        const int saida = cli.espera();
        const std::string err = le(dir / "err");
        EXPECT_EQ(saida, 4) << err;
        EXPECT_NE(err.find("item " + codigo('N', 1) + " / " + codigo('A', 1) + " (ITEM " +
                           codigo('I', 1) + "): registration written, code not updated"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("run aborted: 0 of 3 items done"), std::string::npos) << err;
        EXPECT_EQ(*testdb::valor(b, "SELECT medi_registroanvisa FROM bras_medicamentos WHERE "
                                    "medi_codi = 1"),
                  "REG1");
        EXPECT_TRUE(mudados(b).empty());
        testdb::executar(b, "DROP USER codrex_parcial");
    }
}

// ------------------------------------------------------------------------------------------
// Before anything is sent.

TEST_F(Falhas, UnwritableOutputStopsBeforeConnecting) {
    const auto b = geraBanco("codrex_falhas_saida", 5);
    const testdb::LogGeral log(b);
    const fs::path tabela = geraTabela(dir / "tabela.csv", 5);
    // Counted from another database, so that counting adds no connection of its own.
    db::ConnectionSettings central = b;
    central.database = "mysql";
    const std::string conexoes = "SELECT COUNT(*) FROM mysql.general_log WHERE command_type = "
                                 "'Connect' AND argument LIKE '% on " +
                                 b.database + " %'";
    const std::string antes = *testdb::valor(central, conexoes);
    for (const char* opcao : {"--altered", "--not-altered", "--log"}) {
        SCOPED_TRACE(opcao);
        Processo cli(argumentos(conexao(b) + " process " + tabela.string() + " " + opcao +
                                " /nonexistent/dir/a.txt"),
                     dir / "out", dir / "err");
        EXPECT_EQ(cli.espera(), 2);
        EXPECT_NE(le(dir / "err").find("/nonexistent/dir/a.txt"), std::string::npos)
            << le(dir / "err");
    }
    EXPECT_EQ(*testdb::valor(central, conexoes), antes) << "a connection was made";
    EXPECT_TRUE(mudados(b).empty());
}

TEST_F(Falhas, ServerThatNeverAnswersIsGivenUpWithinTheConnectTimeout) {
    Processo proxy({"python3", kRaiz + "/tests/support/proxy_mysql.py", "silent"},
                   dir / "proxy.out", dir / "proxy.err");
    ASSERT_TRUE(aguarda([&] { return !le(dir / "proxy.out").empty(); })) << le(dir / "proxy.err");
    const std::string porta = linhas(le(dir / "proxy.out"))[0];
    const fs::path tabela = geraTabela(dir / "tabela.csv", 5);

    const auto inicio = std::chrono::steady_clock::now();
    Processo cli(argumentos("--host 127.0.0.1 --port " + porta + " process " + tabela.string()),
                 dir / "out", dir / "err");
    const int saida = cli.espera(60s);
    const auto segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    const std::string err = le(dir / "err");
    EXPECT_EQ(saida, 3) << err;
    EXPECT_LT(segundos, db::kTempoLimiteConexao + 5.0);
    EXPECT_NE(err.find("127.0.0.1"), std::string::npos) << err;
    EXPECT_NE(err.find(porta), std::string::npos) << err;
}

// ------------------------------------------------------------------------------------------
// Two runs at once.

TEST_F(Falhas, SecondRunOnTheSameDatabaseIsRefusedAndSendsNothing) {
    const auto b = geraBanco("codrex_falhas_dupla", kItens);
    const testdb::LogGeral log(b);
    const std::string desde = agora(b);
    const fs::path tabela = geraTabela(dir / "tabela.csv", kItens);
    Processo primeira(argumentos(conexao(b) + " process " + tabela.string() + " --altered " +
                                 (dir / "alt.txt").string()),
                      dir / "out1", dir / "err1");
    ASSERT_TRUE(aguarda([&] { return quantasListadas() >= 5; })) << le(dir / "err1");
    // Held still mid-run, so it cannot end before the second one asks; the first one is then
    // stopped: the rest of its run is not what this test is about.
    const int saida2 =
        comExecucaoParada(primeira, conexao(b) + " process " + tabela.string() + " --altered " +
                                        (dir / "alt2.txt").string() + " --log " +
                                        (dir / "log2.txt").string());
    confereRecusadoPelaTrava(saida2);
    // Its run's session never connected: nothing went through it.
    EXPECT_EQ(linhas(le(dir / "log2.txt")).size(), 0u);
    EXPECT_EQ(linhas(le(dir / "alt2.txt")).size(), 0u);

    // Every data statement on the database came from the first run's session.
    // Asked from another database, so that the asking is not counted.
    db::ConnectionSettings central = b;
    central.database = "mysql";
    const auto sessoes = testdb::consultar(
        central,
        "SELECT DISTINCT q.thread_id FROM mysql.general_log q JOIN mysql.general_log c ON "
        "c.thread_id = q.thread_id AND c.command_type = 'Connect' AND c.argument LIKE '% on " +
            b.database + " %' AND c.event_time >= '" + desde +
            "' WHERE q.argument LIKE '%START TRANSACTION%' AND q.event_time >= '" + desde + "'");
    EXPECT_EQ(sessoes.size(), 1u);
}

// The lock goes with its connection. Killed from another session, it lets a second run in,
// here one in the other direction started at once: the first run must stop before its next
// item, or the two write the same rows and items end half renumbered.
TEST_F(Falhas, RunWhoseLockIsLostStopsBeforeItsNextItem) {
    const auto b = geraBanco("codrex_falhas_trava_perdida", kItens);
    const fs::path tabela = geraTabela(dir / "tabela.csv", kItens);
    Processo primeira(argumentos(conexao(b) + " process " + tabela.string() + " --altered " +
                                 (dir / "alt.txt").string()),
                      dir / "out1", dir / "err1");
    ASSERT_TRUE(aguarda([&] { return quantasListadas() >= kApos; })) << le(dir / "err1");
    const auto id =
        testdb::valor(b, "SELECT IS_USED_LOCK('" + db::TravaExecucao::nome(b.database) + "')");
    ASSERT_TRUE(id.has_value());
    testdb::executar(b, "KILL " + *id);
    // Back to the old codes, with the lock the first run no longer holds.
    Processo segunda(argumentos(conexao(b) + " process " + tabela.string() + " --backward" +
                                " --altered " + (dir / "alt2.txt").string()),
                     dir / "out2", dir / "err2");
    const int saida1 = primeira.espera();
    const int saida2 = segunda.espera();

    const std::string err1 = le(dir / "err1");
    EXPECT_EQ(saida1, 4) << err1;
    EXPECT_NE(err1.find("the database lock was lost"), std::string::npos) << err1;
    EXPECT_NE(err1.find("stopped before the next item"), std::string::npos) << err1;
    EXPECT_EQ(saida2, 0) << le(dir / "err2");
    // Everything the first run changed was listed, and the second one took it all back:
    // nothing of the first run came after it.
    const auto listadas = listados(dir / "alt.txt");
    EXPECT_LT(listadas.size(), std::size_t{kItens});
    EXPECT_EQ(listados(dir / "alt2.txt"), listadas);
    EXPECT_TRUE(mudados(b).empty()) << mudados(b).size() << " items left at their new code";
}

// `undo` takes the same lock: applied while a run writes, each would undo half of the other.
TEST_F(Falhas, UndoIsRefusedWhileARunHoldsTheDatabase) {
    const auto b = geraBanco("codrex_falhas_desfazer", kItens);
    const fs::path tres = geraTabela(dir / "tres.csv", 3);
    const fs::path tabela = geraTabela(dir / "tabela.csv", kItens);
    {
        Processo antes(argumentos(conexao(b) + " process " + tres.string() + " --undo " +
                                  (dir / "desfaz.sql").string()),
                       dir / "out0", dir / "err0");
        ASSERT_EQ(antes.espera(), 0) << le(dir / "err0");
    }
    Processo run(argumentos(conexao(b) + " process " + tabela.string() + " --altered " +
                            (dir / "alt.txt").string()),
                 dir / "out1", dir / "err1");
    ASSERT_TRUE(aguarda([&] { return quantasListadas() >= 5; })) << le(dir / "err1");
    confereRecusadoPelaTrava(
        comExecucaoParada(run, conexao(b) + " undo " + (dir / "desfaz.sql").string()));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(mudados(b).count(codigo('N', i))) << i;
    // Free again: the same undo goes through.
    Processo depois(argumentos(conexao(b) + " undo " + (dir / "desfaz.sql").string()), dir / "out3",
                    dir / "err3");
    EXPECT_EQ(depois.espera(), 0) << le(dir / "err3");
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(mudados(b).count(codigo('N', i))) << i;
}

TEST_F(Falhas, LockIsFreeAgainAfterARunAndForEveryDatabaseItsOwn) {
    const auto b = geraBanco("codrex_falhas_trava", 3);
    const fs::path tabela = geraTabela(dir / "tabela.csv", 3);
    {
        db::TravaExecucao outra(b);
        ASSERT_TRUE(outra.obtida());
        db::TravaExecucao mesma(b);
        EXPECT_FALSE(mesma.obtida());
        EXPECT_EQ(mesma.desde().size(), 19u) << mesma.desde();
        db::ConnectionSettings outroBanco = b;
        outroBanco.database = "mysql";
        EXPECT_TRUE(db::TravaExecucao(outroBanco).obtida());
    }
    Processo cli(argumentos(conexao(b) + " process " + tabela.string() + " --altered " +
                            (dir / "alt.txt").string()),
                 dir / "out", dir / "err");
    EXPECT_EQ(cli.espera(), 0) << le(dir / "err");
    EXPECT_EQ(mudados(b).size(), 3u);
    EXPECT_TRUE(db::TravaExecucao(b).obtida()) << "the run left the lock taken";
}

// ------------------------------------------------------------------------------------------
// Items the run must not list or must not touch.

// Items decided without the server: an old code that is empty or blank would match every
// Unimed price row without a code (the server pads blanks when it compares), a blank previous
// code would reach every uncoded row's registration, and a refused price would leave the
// item half done. Whatever is refused is refused before anything of it is sent.
TEST_F(Falhas, ItemsDecidedWithoutTheServerSendNothingOfThem) {
    struct Caso {
        const char* nome;
        const char* linha;   // the item's data line, fields 0 to 18
        bool reverso;        // --backward
        const char* ausente; // no statement may carry this
        const char* noErro;  // the item's failure on stderr
    };
    const std::vector<Caso> casos = {
        {"empty old code", "VAZIO77;;x;BBB SEM CODIGO;x;x;x;x;UN;x;x;REGVAZIO77;x;x;x;x;x;x;2,00",
         false, "VAZIO77", "item VAZIO77 /  (BBB SEM CODIGO), skipped: "},
        {"blank old code",
         "VAZIO77;   ;x;BBB SEM CODIGO;x;x;x;x;UN;x;x;REGVAZIO77;x;x;x;x;x;x;2,00", false,
         "VAZIO77", "item VAZIO77 /     (BBB SEM CODIGO), skipped: "},
        {"blank old code, backward",
         " ;VAZIO77;x;BBB SEM CODIGO;x;x;x;x;UN;x;x;REGVAZIO77;x;x;x;x;x;x;2,00", true, "VAZIO77",
         "item   / VAZIO77 (BBB SEM CODIGO), skipped: "},
        // Backward the old code is the current one; the registration still matches the
        // previous one, which is blank.
        {"blank previous code, backward",
         "VAZIO77;  ;x;BBB SEM CODIGO;x;x;x;x;UN;x;x;REGVAZIO77;x;x;x;x;x;x;2,00", true,
         "REGVAZIO77", "item VAZIO77 /    (BBB SEM CODIGO), registro ANVISA: "},
        {"price abc", "RECUS77;A0000002;x;BBB RECUSADO;x;x;x;x;UN;x;x;REGRECUS;x;x;x;x;x;x;abc",
         false, "A0000002",
         "item RECUS77 / A0000002 (BBB RECUSADO), c\xC3\xB3"
         "digo: Pre\xC3\xA7o inv\xC3\xA1lido para o banco de dados: 'abc'"},
        {"price 1,2,3", "RECUS77;A0000002;x;BBB RECUSADO;x;x;x;x;UN;x;x;REGRECUS;x;x;x;x;x;x;1,2,3",
         false, "A0000002",
         "item RECUS77 / A0000002 (BBB RECUSADO), c\xC3\xB3"
         "digo: Pre\xC3\xA7o inv\xC3\xA1lido para o banco de dados: '1,2,3'"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto b = geraBanco("codrex_falhas_vazio", 2);
        const testdb::LogGeral log(b);
        // Two price rows without a code, at the catalogue items whose registrations must stay.
        testdb::executar(b, "UPDATE bras_medicamentos SET medi_registroanvisa = 'R-ORIGINAL';"
                            "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
                            "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (2, 1, '', 3), "
                            "(1, 1, '', 4)");
        const fs::path tabela = dir / "vazio.csv";
        // The other item renumbers A1 to N1 forward, N1 to A1 backward (rows on A1 then).
        if (c.reverso)
            testdb::executar(b, "UPDATE valoresmedicamentos SET VALMEDcodigoitemconvenio = '" +
                                    codigo('N', 1) + "' WHERE VALMEDcodigoitemconvenio = '" +
                                    codigo('A', 1) + "'");
        const std::string desde = agora(b);
        std::ofstream(tabela, std::ios::binary) << "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;\r\n"
                                                << codigo('N', 1) << ';' << codigo('A', 1)
                                                << ";x;AAA;x;x;x;x;UN;x;x;R1;x;x;x;x;x;x;1,00\r\n"
                                                << c.linha << "\r\n";
        fs::remove(dir / "alt.txt");
        Processo cli(argumentos(conexao(b) + " process " + tabela.string() + " --altered " +
                                (dir / "alt.txt").string() + (c.reverso ? " --backward" : "")),
                     dir / "out", dir / "err");
        EXPECT_EQ(cli.espera(), 5);
        const std::string err = le(dir / "err");
        EXPECT_NE(err.find(c.noErro), std::string::npos) << err;
        EXPECT_EQ(listados(dir / "alt.txt"), std::set<std::string>{codigo('N', 1)});
        // Not one statement carried it; the other item's went.
        const auto enviados = enviadosAoBanco(b, desde);
        int doOutro = 0;
        const std::string outro = codigo(c.reverso ? 'N' : 'A', 1);
        for (const auto& sql : enviados) {
            EXPECT_EQ(sql.find(c.ausente), std::string::npos) << sql;
            // Statements may travel one by one or a transaction at a time.
            for (auto p = sql.find(outro); p != std::string::npos; p = sql.find(outro, p + 1))
                ++doOutro;
        }
        // Registration (forward only: backward it matches the previous code), look-up and
        // code update of the other item.
        EXPECT_EQ(doOutro, c.reverso ? 2 : 3);
        EXPECT_EQ(*testdb::valor(b, "SELECT COUNT(*) FROM valoresmedicamentos WHERE "
                                    "VALMEDcodigoitemconvenio = ''"),
                  "2");
        EXPECT_EQ(*testdb::valor(b, "SELECT COUNT(*) FROM valoresmedicamentos WHERE "
                                    "VALMEDcodigoitemconvenio = '" +
                                        codigo('A', 2) + "' AND VALMEDvalor = 10"),
                  "1");
        EXPECT_EQ(*testdb::valor(b, "SELECT COUNT(*) FROM bras_medicamentos WHERE "
                                    "medi_registroanvisa = 'R-ORIGINAL'"),
                  c.reverso ? "2" : "1"); // forward, medicine 1 got R1
    }
}

// Another session moves the item's rows after the look-up and before the code update: the
// update matches nothing, and the item must not pass for altered.
TEST_F(Falhas, RowsMovedAwayBetweenLookUpAndUpdateAreNotListed) {
    const auto b = geraBanco("codrex_falhas_corrida", 2);
    db::ConexaoZeos conexao(b);
    conexao.connect();
    struct Intruso : db::StatementObserver {
        db::ConnectionSettings banco;
        void statementSent(const std::string& sql, bool, const std::string&) override {
            if (sql.rfind("SELECT valoresmedicamentos.*", 0) == 0 &&
                sql.find(codigo('A', 2)) != std::string::npos)
                testdb::executar(banco, "UPDATE valoresmedicamentos SET "
                                        "VALMEDcodigoitemconvenio = 'OUTRO' WHERE "
                                        "VALMEDcodigoitemconvenio = '" +
                                            codigo('A', 2) + "'");
        }
    } intruso;
    intruso.banco = b;
    conexao.setObserver(&intruso);

    ItemTable tabela(TipoArquivo::Medicamento);
    NullProgress progresso;
    ASSERT_TRUE(ValidaArquivo(tabela, geraTabela(dir / "t.csv", 2).string(), progresso).valido());
    db::Query qyTemp(conexao, "qyTemp"), qyBusca(conexao, "qyBusca"), qyTroca(conexao, "qyTroca");
    ConsultasProcessamento consultas{conexao, qyTemp, qyBusca, qyTroca};
    std::vector<std::string> listagem;
    const ResultadoProcessamento r = ProcessaItens(tabela, Direcao::Avante, true, consultas, listagem, progresso);

    ASSERT_EQ(listagem.size(), 5u);
    EXPECT_EQ(listagem[4].substr(0, 8), codigo('N', 1));
    ASSERT_EQ(r.falhas.size(), 1u);
    EXPECT_EQ(r.falhas[0].etapa, EtapaFalha::SemLinhas);
    EXPECT_EQ(r.falhas[0].codAtual, codigo('N', 2));
    EXPECT_EQ(r.itensComErro, 1);
    EXPECT_EQ(mudados(b), std::set<std::string>{codigo('N', 1)});
}

} // namespace
