// codrex-cli process --undo and codrex-cli undo, run as executables against the test server
// on the demo database: exit codes, messages, and every table's checksum.
#include "core/desfazer/escritordesfazer.h"
#include "db/ConexaoZeos.h"
#include "tests/support/cli.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string FIXTURES = CODREX_FIXTURES;

using testcli::Execucao;
using testcli::le;

using testdb::checksums;

// Counts the occurrences of parte in texto, restarting one byte after each hit, so overlapping
// hits count too: "aaa" holds "aa" twice.
std::size_t conta(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (std::size_t i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1))
        ++n;
    return n;
}

// Fixture for running codrex-cli as a child process: the base class supplies the working directory
// dir and roda, whose Execucao carries the exit code saida and the captured out and err.
class DesfazerCli : public testcli::Cli {
protected:
    DesfazerCli() : testcli::Cli("codrex_desfazer_cli_") {}

    void SetUp() override {
        testcli::Cli::SetUp();
        // The temporary stream is closed at the end of this statement, so the config file is
        // complete before any command that names it runs.
        std::ofstream(dir / "clovia.ini") << "[configuracoes]\nservidor=127.0.0.1\n";
    }

    // Every command line gets the connection options plus --config pointing at the config file
    // written in SetUp.
    std::string conexao(const db::ConnectionSettings& b) const {
        return testcli::conexao(b) + " --config " + (dir / "clovia.ini").string();
    }

    // A demo database run forward with prices, leaving its undo script in dir/undo.sql.
    db::ConnectionSettings processado(const std::string& nome, std::string* antes) {
        // *antes receives the checksums from before the run, so a caller can check that undo
        // brings every table back; the EXPECT_NE below makes sure the run changed something, or a
        // later comparison with antes would pass without any undo.
        auto b = testdb::criarBanco(nome, true);
        *antes = checksums(b);
        const Execucao e = roda(conexao(b) + " process " + FIXTURES +
                                "/demo_medicamentos.csv --undo " + (dir / "undo.sql").string());
        EXPECT_EQ(e.saida, 0) << e.err;
        EXPECT_NE(checksums(b), *antes);
        return b;
    }
};

// A second undo of the same script must report all 167 rows as already restored and change
// nothing, so running undo twice is harmless.
TEST_F(DesfazerCli, UndoRestoresThenFindsNothingToRestore) {
    std::string antes;
    const auto b = processado("codrex_desfazer_cli_1", &antes);
    const std::string script = le(dir / "undo.sql");
    // rfind with position 0 only matches at the very start, so the header must be the script's
    // first line, in single-byte Latin-1 as SET NAMES declares.
    EXPECT_EQ(script.rfind("-- Codrex: script para desfazer uma execu\xE7\xE3o\n", 0), 0u);
    EXPECT_NE(script.find("\nSET NAMES latin1;\n"), std::string::npos);

    Execucao e = roda(conexao(b) + " undo " + (dir / "undo.sql").string());
    EXPECT_EQ(e.saida, 0) << e.err;
    EXPECT_NE(e.out.find("restored=167 skipped=0"), std::string::npos) << e.out;
    EXPECT_EQ(checksums(b), antes);

    e = roda(conexao(b) + " undo " + (dir / "undo.sql").string());
    EXPECT_EQ(e.saida, 0) << e.err;
    EXPECT_NE(e.out.find("nothing to restore"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("restored=0 skipped=0 already=167"), std::string::npos) << e.out;
    EXPECT_EQ(checksums(b), antes);
}

TEST_F(DesfazerCli, RowChangedSinceIsSkippedNamedAndKept) {
    std::string antes;
    const auto b = processado("codrex_desfazer_cli_2", &antes);
    // The first price row the script restores.
    const std::string script = le(dir / "undo.sql");
    // The data line carries the key as "\tk VALMEDcodigo <id>\t"; 16 is the length of that prefix,
    // so "\tk VALMEDcodigo 42\t" yields id "42".
    const std::size_t k = script.find("\tk VALMEDcodigo ");
    ASSERT_NE(k, std::string::npos);
    const std::string id = script.substr(k + 16, script.find('\t', k + 1) - k - 16);
    // Changing the row after the run makes its guard fail: undo must exit 5, count it as skipped,
    // name the row on stderr and leave 1.23 in place.
    testdb::executar(b, "UPDATE valoresmedicamentos SET VALMEDvalor = 1.23 WHERE VALMEDcodigo = " +
                            id);

    const Execucao e = roda(conexao(b) + " undo " + (dir / "undo.sql").string());
    EXPECT_EQ(e.saida, 5) << e.err;
    EXPECT_NE(e.out.find("skipped=1"), std::string::npos) << e.out;
    EXPECT_NE(e.err.find("valoresmedicamentos VALMEDcodigo = " + id + ":"), std::string::npos)
        << e.err;
    EXPECT_EQ(
        testdb::valor(b, "SELECT VALMEDvalor FROM valoresmedicamentos WHERE VALMEDcodigo = " + id),
        "1.23");
    // The rest is back: the first item's new code is gone again.
    EXPECT_EQ(testdb::valor(b, "SELECT COUNT(*) FROM valoresmedicamentos WHERE "
                               "VALMEDcodigoitemconvenio = '90500251'"),
              "0");
}

TEST_F(DesfazerCli, BadScriptsAreRefusedAndChangeNothing) {
    std::string antes;
    const auto b = processado("codrex_desfazer_cli_3", &antes);
    // A second demo database serves the "another database" case; it must stay unchanged as well.
    testdb::criarBanco("codrex_desfazer_cli_3b", true);
    const std::string script = le(dir / "undo.sql");
    // Cut before its first whole block: nothing in it can be applied.
    const std::string meio = script.substr(0, script.find("-- codrex:fim-bloco "));
    std::string editado = script;
    const std::string inicioGuarda = "AND BINARY CONVERT(VALMEDcodigoitemconvenio USING latin1) <=> '";
    const std::size_t guarda = editado.find(inicioGuarda);
    ASSERT_NE(guarda, std::string::npos);
    // Overwrites the first character after the guard's opening quote, so the statement no longer
    // matches the rest of the script and the whole script must be refused.
    editado[guarda + inicioGuarda.size()] = 'X';
    std::ofstream(dir / "cortado.sql", std::ios::binary) << meio;
    std::ofstream(dir / "editado.sql", std::ios::binary) << editado;
    // Same server and credentials, but the other database: the script is tied to the database it
    // was written for.
    auto outro = b;
    outro.database = "codrex_desfazer_cli_3b";

    struct Caso {
        const char* nome;
        std::string argumentos;
        std::string mensagem;
    };
    const std::vector<Caso> casos = {
        {"not a script", conexao(b) + " undo " + FIXTURES + "/demo_medicamentos.csv",
         "n\xC3\xA3o \xC3\xA9 um script para desfazer"},
        {"cut short", conexao(b) + " undo " + (dir / "cortado.sql").string(),
         "incompleto (cortado)"},
        {"edited", conexao(b) + " undo " + (dir / "editado.sql").string(),
         "foi alterado ou est\xC3\xA1 danificado"},
        {"another database", conexao(outro) + " undo " + (dir / "undo.sql").string(),
         "\xC3\xA9 do banco \"codrex_desfazer_cli_3\""},
    };
    // Taken once after processing: every refused case must exit 1 and leave both databases exactly
    // as they are here.
    const std::string depois = checksums(b);
    const std::string depoisOutro = checksums(outro);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const Execucao e = roda(c.argumentos);
        EXPECT_EQ(e.saida, 1);
        EXPECT_NE(e.err.find(c.mensagem), std::string::npos) << e.err;
        EXPECT_EQ(checksums(b), depois);
        EXPECT_EQ(checksums(outro), depoisOutro);
    }
}

// Scripts whose data line and statement were edited together, so that they still agree:
// codrex-cli builds its statements from data lines, and refuses any that names what a run
// does not change, before anything is sent.
TEST_F(DesfazerCli, ForgedScriptsAreRefusedAndChangeNothing) {
    std::string antes;
    const auto b = processado("codrex_desfazer_cli_6", &antes);
    const std::string script = le(dir / "undo.sql");
    // The first restoring pair of the script, replaced by a forged one.
    const std::size_t inicio = script.find("-- codrex:linha ");
    ASSERT_NE(inicio, std::string::npos);
    // The offset just past the second newline after inicio, that is, the end of the statement that
    // follows the data line.
    const std::size_t fimPar = script.find('\n', script.find('\n', inicio) + 1) + 1;
    int bloco = 0;
    // bloco is passed to the parser together with the data line, and forja then uses it to write
    // the forged line back under that block number.
    const LinhaDesfeita original =
        LeRegistroLinha(script.substr(inicio, script.find('\n', inicio) - inicio), bloco);
    // The data line and its statement are both generated from the same forged LinhaDesfeita, so
    // they agree with each other; any refusal has to come from what they name.
    auto forja = [&](LinhaDesfeita l) {
        return script.substr(0, inicio) + RegistroLinha(bloco, l) + "\n" + SqlRestaura(l) + ";\n" +
               script.substr(fimPar);
    };
    // Replaces only the first occurrence; the EXPECT_NE flags a missing anchor, because the case
    // would otherwise run the unedited script and fail only on its exit code.
    auto troca = [&](std::string texto, const std::string& de, const std::string& para) {
        const std::size_t p = texto.find(de);
        EXPECT_NE(p, std::string::npos) << de;
        return p == std::string::npos ? texto : texto.replace(p, de.size(), para);
    };

    LinhaDesfeita senha;
    senha.tabela = "usuarios";
    senha.chave = {{"USUARIcodigo", "1"}};
    // The third value is the password currently stored, read back from the database, so the forged
    // row's guard would match the row as it stands.
    senha.colunas = {{"USUARIsenha", "'pwned'",
                      "'" +
                          *testdb::valor(b, "SELECT USUARIsenha FROM "
                                            "usuarios WHERE "
                                            "USUARIcodigo = 1") +
                          "'"}};
    LinhaDesfeita outraColuna = original;
    outraColuna.colunas[0].coluna = "VALMEDdataalteracao";
    outraColuna.colunas[0].anterior = "'2000-01-01'";
    LinhaDesfeita porMedicamento = original; // every price row of a medicine at once
    porMedicamento.chave = {{"MEDICAcodigo", "1"}};
    LinhaDesfeita semChave = original;
    // The key's value is a column name rather than a literal, so the comparison would hold for
    // every row.
    semChave.chave = {{"VALMEDcodigo", "VALMEDcodigo"}};
    LinhaDesfeita barra = original; // a backslash that would escape the closing quote
    barra.colunas[0].anterior = "'x\\'";

    struct Caso {
        const char* nome;
        std::string texto;
        std::string mensagem;
    };
    const std::vector<Caso> casos = {
        {"a password restored", forja(senha),
         "tabela que esta execu\xC3\xA7\xC3\xA3o n\xC3\xA3o altera"},
        {"another column", forja(outraColuna),
         "coluna que esta execu\xC3\xA7\xC3\xA3o n\xC3\xA3o altera"},
        {"rows picked by a column that is not the key", forja(porMedicamento),
         "por colunas que n\xC3\xA3o s\xC3\xA3o a sua chave"},
        {"a column for a value", forja(semChave), "valor inv\xC3\xA1lido"},
        {"a backslash in a quoted value", forja(barra), "valor inv\xC3\xA1lido"},
        {"a statement of its own",
         troca(script, "COMMIT;\n", "UPDATE usuarios SET USUARIsenha = 'pwned';\nCOMMIT;\n"),
         "comando desconhecido"},
        {"another database in USE", troca(script, "USE `codrex_desfazer_cli_6`;", "USE `mysql`;"),
         "comando desconhecido"},
        {"a material run's script naming medicine tables",
         troca(script, "-- codrex:execucao Medicamento ", "-- codrex:execucao Material "),
         "tabela que esta execu\xC3\xA7\xC3\xA3o n\xC3\xA3o altera"},
    };
    // Each forged script must exit 1 and leave every checksum as it was after processing.
    const std::string depois = checksums(b);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::ofstream(dir / "forjado.sql", std::ios::binary) << c.texto;
        const Execucao e = roda(conexao(b) + " undo " + (dir / "forjado.sql").string());
        EXPECT_EQ(e.saida, 1) << e.out;
        EXPECT_NE(e.err.find(c.mensagem), std::string::npos) << e.err;
        EXPECT_EQ(checksums(b), depois);
    }
}

// A script cut short (a full disk, a partial copy) restores every whole block before the
// cut, names the line and byte where it stops, and leaves the rest of the run in place.
TEST_F(DesfazerCli, CutScriptRestoresItsWholeBlocks) {
    std::string antes;
    processado("codrex_desfazer_cli_7", &antes);
    const std::string script = le(dir / "undo.sql");
    // At least three blocks are needed because the cases below index fins[2].
    const ScriptDesfazer inteiro = LeScriptDesfazer((dir / "undo.sql").string());
    ASSERT_GE(inteiro.blocos.size(), 3u);
    // Where the first, second and third blocks end.
    std::vector<std::size_t> fins;
    // Each entry is the offset just past the newline that ends a block's end-of-block line.
    for (std::size_t p = script.find("-- codrex:fim-bloco "); p != std::string::npos;
         p = script.find("-- codrex:fim-bloco ", p + 1))
        fins.push_back(script.find('\n', p) + 1);
    // The first data line after the first block's end, which lies in the second block;
    // segundoComando is where its statement starts.
    const std::size_t segundaLinha = script.find("-- codrex:linha ", fins[1]);
    const std::size_t segundoComando = script.find('\n', segundaLinha) + 1;

    struct Caso {
        const char* nome;
        std::size_t corte;
        std::size_t blocos; // whole blocks before the cut
    };
    // blocos is the number of whole blocks before the cut. Cutting at fins[2] - 1 drops the
    // newline of the third end-of-block line, which leaves the third block incomplete, so only 2
    // count; cutting before the closing line keeps every block whole.
    const std::vector<Caso> casos = {
        {"right after the first block", fins[0], 1},
        {"in the middle of a data line", segundaLinha + 20, 2},
        {"after a data line, before its statement", segundoComando, 2},
        {"in the middle of a statement", segundoComando + 30, 2},
        {"one byte short of the third block's end", fins[2] - 1, 2},
        {"without its closing line", script.rfind("-- codrex:fim "), inteiro.blocos.size()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from a freshly processed database, so the cut script is applied to a
        // database with the whole run in place.
        const auto b = processado("codrex_desfazer_cli_7", &antes);
        std::ofstream(dir / "cortado.sql", std::ios::binary) << script.substr(0, c.corte);
        // Every run of the demo makes the same script: the model's rows hold for this one too.
        const Execucao e = roda(conexao(b) + " undo " + (dir / "cortado.sql").string());
        EXPECT_EQ(e.saida, 5) << e.err;
        const std::size_t fimUltimo = fins[c.blocos - 1];
        const std::size_t linha =
            std::count(script.begin(), script.begin() + static_cast<long>(fimUltimo), '\n') + 1;
        EXPECT_NE(e.err.find("cut short at line " + std::to_string(linha) + " (byte " +
                             std::to_string(fimUltimo) + "): applying its " +
                             std::to_string(c.blocos) + " complete block(s)"),
                  std::string::npos)
            << e.err;
        // Every row of every block is checked: rows in blocks before the cut must hold their
        // restored values, and the others must still hold what the run wrote (deixados copies
        // escrito into anterior).
        for (std::size_t k = 0; k < inteiro.blocos.size(); ++k)
            for (const LinhaDesfeita& l : inteiro.blocos[k].linhas) {
                std::vector<ColunaDesfeita> deixados = l.colunas;
                for (ColunaDesfeita& d : deixados)
                    d.anterior = d.escrito;
                const bool volta = k < c.blocos;
                EXPECT_EQ(testdb::valor(b, SqlJaRestaurada(l, volta ? l.colunas : deixados)), "1")
                    << "block " << inteiro.blocos[k].numero << (volta ? " restored" : " kept")
                    << ": " << RegistroLinha(inteiro.blocos[k].numero, l);
            }
        // The tables match their state from before the run only when the cut leaves every block
        // whole.
        if (c.blocos == inteiro.blocos.size()) {
            EXPECT_EQ(checksums(b), antes);
        }
    }
}

// An undo path inside a directory that does not exist must end with exit 2 and the file named on
// stderr, and the database must be left untouched.
TEST_F(DesfazerCli, UnwritableUndoFileStopsBeforeConnecting) {
    auto b = testdb::criarBanco("codrex_desfazer_cli_4", true);
    const std::string antes = checksums(b);
    const Execucao e = roda(conexao(b) + " process " + FIXTURES + "/demo_medicamentos.csv --undo " +
                            (dir / "nao" / "existe.sql").string());
    EXPECT_EQ(e.saida, 2);
    EXPECT_NE(e.err.find("existe.sql"), std::string::npos) << e.err;
    EXPECT_EQ(checksums(b), antes);
}

// The program is killed in the middle of a run (a trigger keeps one item's code update
// waiting): the script on disk restores exactly what was committed, through codrex-cli
// undo; the mariadb client refuses that unfinished script at its first statement.
TEST_F(DesfazerCli, KilledRunLeavesAScriptForWhatWasCommitted) {
    auto b = testdb::criarBanco("codrex_desfazer_cli_5", true);
    // DECADRON, the tenth item by name, gets 90504518.
    testdb::executar(b, "CREATE TRIGGER lento BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
                        "IF NEW.VALMEDcodigoitemconvenio = '90504518' THEN "
                        "SET @espera = SLEEP(60); END IF");
    const std::string antes = checksums(b);

    const fs::path undo = dir / "undo.sql";
    // exec makes the shell replace itself with codrex-cli, so pid is the program itself and
    // SIGKILL reaches it; _exit(127) covers a failed execl without running the parent's test
    // teardown in the child.
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string cmd = "exec " + comando(conexao(b) + " process " + FIXTURES +
                                                  "/demo_medicamentos.csv --undo " + undo.string());
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the run sits on the locked item: the file has stopped growing.
    std::uintmax_t tamanho = 0;
    int parado = 0;
    // Polls every 100 ms for at most 30 s, until the file is non-empty and its size has not
    // changed for 15 polls in a row (1.5 s).
    for (int i = 0; i < 300 && parado < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uintmax_t t = fs::exists(undo) ? fs::file_size(undo) : 0;
        parado = t > 0 && t == tamanho ? parado + 1 : 0;
        tamanho = t;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has to end by the signal; a normal exit would mean the run finished before the
    // kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The server would notice the dead client only after the trigger's sleep.
    for (auto& l : testdb::consultar(b, "SELECT ID FROM information_schema.PROCESSLIST WHERE "
                                        "INFO LIKE 'UPDATE valoresmedicamentos%'"))
        testdb::executar(b, "KILL " + *l[0]);
    for (int i = 0; i < 100 && testdb::valor(b, "SELECT COUNT(*) FROM "
                                                "information_schema.PROCESSLIST WHERE INFO LIKE "
                                                "'UPDATE valoresmedicamentos%'") != "0";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const std::string script = le(undo);
    // A script of an unfinished run keeps the in-progress state marker and has no closing line.
    EXPECT_NE(script.find("-- codrex:estado em-andamento"), std::string::npos);
    // Nine items with a registration and a code each, then DECADRON's registration and its
    // code block, written before its update went out.
    EXPECT_EQ(conta(script, "-- codrex:fim-bloco "), 20u) << script;
    EXPECT_EQ(script.find("-- codrex:fim "), std::string::npos);
    const std::string morto = checksums(b);
    EXPECT_NE(morto, antes);

    // The mariadb client must fail on the unfinished script and apply none of it, so the checksums
    // stay at morto.
    const std::string cliente = "mariadb --no-defaults -h " + b.host + " -P " +
                                std::to_string(b.port) + " -u" + b.user + " -p" + b.password +
                                " <" + undo.string() + " >/dev/null 2>&1";
    EXPECT_NE(std::system(cliente.c_str()), 0);
    EXPECT_EQ(checksums(b), morto);

    // codrex-cli still applies the unfinished script: exit 0, a warning that the run did not
    // finish, and every table back as before the run.
    const Execucao e = roda(conexao(b) + " undo " + undo.string());
    EXPECT_EQ(e.saida, 0) << e.err;
    EXPECT_NE(e.err.find("did not finish"), std::string::npos) << e.err;
    EXPECT_EQ(checksums(b), antes);
}

} // namespace
