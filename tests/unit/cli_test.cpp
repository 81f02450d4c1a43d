// codrex-cli driven as a user's script would drive it: the built executable against the
// test server, checking its files, its exit codes and what the database holds afterwards.
#include "core/base/cp1252.h"
#include "core/listagens/reports.h"
#include "tests/support/cli.h"
#include "tests/support/itens.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using testcli::Execucao;
using testcli::le;
using testcli::linhas;

class Cli : public testcli::Cli {
protected:
    Cli() : testcli::Cli("codrex_cli_test_") {}
};

const std::string FIXTURES = CODREX_FIXTURES;

// Codes the Unimed price rows of a kind hold, sorted, as one text.
std::string codigosUnimed(const db::ConnectionSettings& b, bool material) {
    const std::string sql =
        material
            ? "SELECT VALMATcodigo, VALMATcodigoitemconvenio FROM valoresmateriais v, convenios c"
              " WHERE v.CONVENcodigo = c.CONVENcodigo ORDER BY VALMATcodigo"
            : "SELECT VALMEDcodigo, VALMEDcodigoitemconvenio FROM valoresmedicamentos v, convenios "
              "c"
              " WHERE v.CONVENcodigo = c.CONVENcodigo ORDER BY VALMEDcodigo";
    std::string r;
    for (const auto& l : testdb::consultar(b, sql))
        r += *l[0] + "=" + l[1].value_or("NULL") + "\n";
    return r;
}

TEST_F(Cli, ProcessMedicinesRewritesCodesPricesAndLogsWhatTheServerReceived) {
    const auto b = testdb::criarBanco("codrex_cli_med", true);
    const testdb::LogGeral logGeral(b); // switches the server's log on before the run
    const Execucao e =
        roda(conexao(b) + " process " + FIXTURES + "/demo_medicamentos.csv --altered " +
             (dir / "alt.txt").string() + " --not-altered " + (dir / "nao.txt").string() +
             " --log " + (dir / "log.txt").string());
    ASSERT_EQ(e.saida, 0) << e.err;
    EXPECT_EQ(e.out.rfind("kind=Medicamento month=", 0), 0u) << e.out;

    const auto alt = linhas(le(dir / "alt.txt"));
    ASSERT_GT(alt.size(), 4u);
    EXPECT_EQ(alt[0], "Itens Encontrados e Alterados");
    EXPECT_EQ(alt[2],
              cp1252ParaUtf8("C.Atual |C.Anteri|Princ\xEDpio Ativo                        |"
                             "Nome Clovia                             | Vl.17%  | Vl.Clovi "));
    // Every listed item: its old code is gone from the Unimed rows, its new code is there,
    // and the medicine's price is the file's.
    for (std::size_t i = 4; i < alt.size(); ++i) {
        const std::string atual = alt[i].substr(0, 8), anterior = alt[i].substr(9, 8);
        SCOPED_TRACE(alt[i]);
        if (atual == anterior)
            continue;
        EXPECT_EQ(*testdb::valor(b, "SELECT COUNT(*) FROM valoresmedicamentos v, convenios c WHERE "
                                    "v.CONVENcodigo = c.CONVENcodigo AND c.CONVENunimed = 'S' AND "
                                    "VALMEDcodigoitemconvenio = '" +
                                        anterior + "'"),
                  "0");
        EXPECT_NE(*testdb::valor(b, "SELECT COUNT(*) FROM valoresmedicamentos WHERE "
                                    "VALMEDcodigoitemconvenio = '" +
                                        atual + "'"),
                  "0");
    }
    EXPECT_EQ(alt[4].substr(0, 17), "90500251 90100137");
    EXPECT_EQ(
        *testdb::valor(b, "SELECT MIN(VALMEDvalor) FROM valoresmedicamentos v, convenios c WHERE "
                          "v.CONVENcodigo = c.CONVENcodigo AND c.CONVENunimed = 'S' AND "
                          "VALMEDcodigoitemconvenio = '90500251'"),
        "15.88");

    const auto nao = linhas(le(dir / "nao.txt"));
    ASSERT_GE(nao.size(), 4u);
    EXPECT_EQ(nao[0], cp1252ParaUtf8("Itens N\xC2O Encontrados"));

    // The log holds exactly what the server received from this run's connection.
    const auto log = linhas(le(dir / "log.txt"));
    const auto id = testdb::valor(
        b, "SELECT MAX(c.thread_id) FROM mysql.general_log c, mysql.general_log q WHERE "
           "q.thread_id = c.thread_id AND c.command_type = 'Connect' AND c.argument LIKE '% on " +
               b.database + " %' AND q.argument LIKE 'SET AUTOCOMMIT = 0%'");
    ASSERT_TRUE(id.has_value());
    const auto enviados = logGeral.statementsDe(std::stoul(*id), /*incluirPreparo=*/false);
    std::vector<std::string> registrados;
    for (const auto& l : log) {
        ASSERT_NE(l.find('\t'), std::string::npos) << l;
        EXPECT_EQ(l.substr(l.find('\t') + 1), "OK") << l;
        registrados.push_back(utf8ParaCp1252(l.substr(0, l.find('\t'))));
    }
    EXPECT_EQ(registrados, enviados);
    // The report after the run: one ROLLBACK, then its query, as the window sends them.
    ASSERT_GE(registrados.size(), 2u);
    EXPECT_EQ(
        std::vector<std::string>(registrados.end() - 2, registrados.end()),
        (std::vector<std::string>{"ROLLBACK", ParametrosRelatorio(TipoArquivo::Medicamento).sql}));

    // With --no-price the same run moves the codes and leaves every price as it was: no
    // statement it sends names the price column.
    const auto semPreco = testdb::criarBanco("codrex_cli_med_sem_preco", true);
    const char* const precos = "SELECT VALMEDcodigo, VALMEDvalor FROM valoresmedicamentos "
                               "ORDER BY VALMEDcodigo";
    const auto precosAntes = testdb::consultar(semPreco, precos);
    const std::string codigosAntes = codigosUnimed(semPreco, false);
    const Execucao s =
        roda(conexao(semPreco) + " process " + FIXTURES +
             "/demo_medicamentos.csv --no-price --log " + (dir / "log_sem_preco.txt").string());
    ASSERT_EQ(s.saida, 0) << s.err;
    std::size_t trocas = 0;
    std::vector<std::string> comPreco;
    for (const auto& l : linhas(le(dir / "log_sem_preco.txt"))) {
        if (l.find("VALMEDvalor") != std::string::npos)
            comPreco.push_back(l);
        if (l.rfind("UPDATE valoresmedicamentos, convenios SET VALMEDcodigoitemconvenio", 0) == 0)
            ++trocas;
    }
    EXPECT_EQ(comPreco, std::vector<std::string>{});
    EXPECT_GT(trocas, 0u) << "the run sent code updates";
    EXPECT_NE(codigosUnimed(semPreco, false), codigosAntes);
    EXPECT_EQ(testdb::consultar(semPreco, precos), precosAntes);
}

// Without --altered the listing is the standard output, and nothing else is: the summary
// line goes to standard error with the other messages.
// Exporters quote the fields that hold a ";": the field stays whole, so the registration
// and the price the run writes are the ones the file gives, not the field next to them.
TEST_F(Cli, QuotedSemicolonsStayInTheirFieldUpToTheDatabase) {
    const auto b = testdb::criarBanco("codrex_cli_aspas");
    testdb::executar(
        b, "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENunimed) VALUES (1, 'U', 'S');"
           "INSERT INTO materiais (MATERIcodigo, MATERInome, MATERIregistroanvisa) VALUES "
           "(1, 'AGULHA', 'ANTIGO'), (2, 'SONDA', 'ANTIGO');"
           "INSERT INTO valoresmateriais (MATERIcodigo, CONVENcodigo, VALMATcodigoitemconvenio) "
           "VALUES (1, 1, 'M400'), (2, 1, 'M401');"
           "INSERT INTO bras_medicamentos (medi_codi, medi_desc, medi_registroanvisa) VALUES "
           "(1, 'AAS', 'ANTIGO');"
           "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, "
           "VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (1, 1, 'A400', 1)");
    struct Caso {
        const char* nome;
        const char* arquivo;
        const char* validacao; // the summary line
        int saida;
        const char* consulta; // what the database holds afterwards
        const char* esperado;
    };
    const std::vector<Caso> casos = {
        {"material",
         "TABELA UNIMED - MATERIAIS    MAR/2024 Mat;\r\n"
         "M500;M400;\"AGULHA 25X7; BD\";x;ESP;x;x;UN;x;x;x;x;ANV9;ATIVO\r\n"
         "M501;M401;\"SONDA \"\"N\"\"; 12\";x;ESP;x;x;UN;x;x;x;x;ANV8;ATIVO\r\n",
         "kind=Material month=MAR/2024  items=2 bad=0", 0,
         "SELECT GROUP_CONCAT(CONCAT(m.MATERIregistroanvisa, '/', v.VALMATcodigoitemconvenio) "
         "ORDER BY m.MATERIcodigo) FROM materiais m JOIN valoresmateriais v USING (MATERIcodigo)",
         "ANV9/M500,ANV8/M501"},
        {"medicine",
         "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;\r\n"
         "A500;A400;x;\"AAS; 100MG\";x;x;x;x;UN;x;x;REGM;x;x;x;x;x;x;3,50;ATIVO\r\n",
         "kind=Medicamento month=MAR/2024  items=1 bad=0", 0,
         "SELECT CONCAT(medi_registroanvisa, '/', VALMEDcodigoitemconvenio, '/', VALMEDvalor) "
         "FROM bras_medicamentos JOIN valoresmedicamentos ON MEDICAcodigo = medi_codi",
         "REGM/A500/3.50"},
        // Never closed: the line is bad, the file refused, nothing sent.
        {"unclosed",
         "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;\r\n"
         "A600;A500;x;\"AAS; 100MG;x;x;x;x;UN;x;x;REGX;x;x;x;x;x;x;9,00\r\n",
         "kind=Medicamento month=MAR/2024  items=1 bad=1", 1,
         "SELECT CONCAT(medi_registroanvisa, '/', VALMEDcodigoitemconvenio, '/', VALMEDvalor) "
         "FROM bras_medicamentos JOIN valoresmedicamentos ON MEDICAcodigo = medi_codi",
         "REGM/A500/3.50"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const fs::path arquivo = this->arquivo("tabela.csv", c.arquivo);
        const Execucao v = roda(conexao(b) + " validate " + arquivo.string());
        EXPECT_EQ(v.saida, c.saida) << v.err;
        EXPECT_EQ(v.out.substr(0, v.out.find('\n')), c.validacao);
        const Execucao e = roda(conexao(b) + " process " + arquivo.string());
        EXPECT_EQ(e.saida, c.saida) << e.err;
        EXPECT_EQ(testdb::valor(b, c.consulta).value_or("NULL"), c.esperado);
    }
}

TEST_F(Cli, ListingOnStandardOutputIsTheListingAlone) {
    const auto b = testdb::criarBanco("codrex_cli_stdout", true);
    const Execucao e = roda(conexao(b) + " process " + FIXTURES + "/demo_materiais.csv");
    ASSERT_EQ(e.saida, 0) << e.err;
    const auto out = linhas(e.out);
    ASSERT_GT(out.size(), 4u) << e.out;
    EXPECT_EQ(out[0], "Itens Encontrados e Alterados");
    for (std::size_t i = 4; i < out.size(); ++i)
        EXPECT_EQ(utf8ParaCp1252(out[i]).size(), 107u) << out[i];
    EXPECT_EQ(e.out.find("kind="), std::string::npos);
    EXPECT_EQ(e.err.rfind("kind=Material month=", 0), 0u) << e.err;

    // validate writes no listing: its summary stays the standard output.
    const Execucao v = roda("validate " + FIXTURES + "/demo_materiais.csv");
    EXPECT_EQ(v.saida, 0) << v.err;
    EXPECT_EQ(v.out.rfind("kind=Material month=", 0), 0u) << v.out;
}

TEST_F(Cli, MaterialsForwardThenBackwardRestoreEveryCode) {
    const auto b = testdb::criarBanco("codrex_cli_mat", true);
    const std::string antes = codigosUnimed(b, true);
    const std::string arq = FIXTURES + "/demo_materiais.csv";

    Execucao e = roda(conexao(b) + " process " + arq + " --altered " + (dir / "ida.txt").string());
    ASSERT_EQ(e.saida, 0) << e.err;
    EXPECT_NE(codigosUnimed(b, true), antes);
    const auto ida = linhas(le(dir / "ida.txt"));
    ASSERT_GT(ida.size(), 4u);
    EXPECT_EQ(utf8ParaCp1252(ida[4]).size(), 107u) << "material lines are 107 characters";

    e = roda(conexao(b) + " process " + arq + " --backward --altered " +
             (dir / "volta.txt").string());
    ASSERT_EQ(e.saida, 0) << e.err;
    EXPECT_EQ(codigosUnimed(b, true), antes);
}

TEST_F(Cli, ExitCodesTellWhatWentWrong) {
    const auto b = testdb::criarBanco("codrex_cli_exit", true);
    const std::string med = FIXTURES + "/demo_medicamentos.csv";
    const std::string cabecalho = "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;\r\n";
    const std::string boa = "1;2;x;NOME;x;x;x;x;UN;x;x;REG;x;x;x;x;x;x;1,00\r\n";
    const auto ruim = arquivo("ruim.csv", cabecalho + boa + "1;2;x;CURTA\r\n");
    const auto sinal = "CREATE TRIGGER recusa BEFORE UPDATE ON valoresmedicamentos FOR EACH ROW "
                       "IF NEW.VALMEDcodigoitemconvenio = '90500251' THEN "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'codigo recusado'; END IF";

    struct Caso {
        const char* nome;
        std::string preparo; // SQL run before
        std::string argumentos;
        int saida;
        std::string noErro; // expected on stderr
    };
    const std::vector<Caso> casos = {
        {"bad lines", "", "validate " + ruim.string(), 1,
         "O arquivo selecionado não é um arquivo válido!"},
        {"missing file", "", "process " + (dir / "nada.csv").string(), 1,
         "Arquivo não encontrado. Verifique!"},
        {"usage", "", "process", 2, "validate FILE"},
        {"no server", "", "--port 1 process " + med, 3, "SQL Error: "},
        {"no server, named", "", "--port 1 process " + med, 3, "Servidor: 127.0.0.1:1\n"},
        {"aborted look-up", "ALTER TABLE convenios DROP COLUMN CONVENnome",
         "process " + med + " --altered " + (dir / "abortado.txt").string(), 4, "SQL Error: "},
        {"failed item", sinal, "process " + med + " --altered " + (dir / "falha.txt").string(), 5,
         "item 90500251 / 90100137 (AAS INFANTIL 100MG CX 30 CPR), código: SQL Error: codigo "
         "recusado"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto banco = testdb::criarBanco("codrex_cli_exit", true);
        if (!c.preparo.empty())
            testdb::executar(banco, c.preparo);
        const std::string args =
            std::string(c.nome).rfind("no server", 0) == 0
                ? "--host 127.0.0.1 --database " + banco.database + " " + c.argumentos
                : conexao(banco) + " " + c.argumentos;
        const Execucao e = roda(args);
        EXPECT_EQ(e.saida, c.saida) << e.err;
        EXPECT_NE(e.err.find(c.noErro), std::string::npos) << e.err;
    }
    (void)b;

    // The ruined look-up leaves the listing so far: just its header.
    EXPECT_EQ(linhas(le(dir / "abortado.txt")).size(), 4u);
    // The refused item is named and not listed as altered.
    const std::string falha = le(dir / "falha.txt");
    EXPECT_EQ(falha.find("90500251"), std::string::npos);
}

// The password reaches codrex-cli without showing in the process list, and a server name
// that would be printed raw or read as connection options never reaches the library.
TEST_F(Cli, PasswordSourcesAndServerNames) {
    const auto b = testdb::criarBanco("codrex_cli_senha", true);
    const std::string med = FIXTURES + "/demo_medicamentos.csv";
    const auto aberto = arquivo("aberta.txt", b.password + "\n");
    std::filesystem::permissions(aberto, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    const auto errada = arquivo("errada.txt", "errada\n");
    std::filesystem::permissions(errada, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    const auto certa = arquivo("certa.txt", b.password + "\r\n");
    std::filesystem::permissions(certa, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_write);
    struct Caso {
        const char* nome;
        std::string prefixo, opcoes;
        int saida;
        std::string noErro, ausente; // expected on stderr, and what must not be there
    };
    const std::string aviso = "can be seen by other users";
    const std::vector<Caso> casos = {
        {"--password P works and warns", "", "--password " + b.password, 0, aviso, ""},
        {"CODREX_PASSWORD is used", "CODREX_PASSWORD=errada ", "", 3, "Access denied", aviso},
        {"CODREX_PASSWORD, right", "CODREX_PASSWORD=" + b.password + " ", "", 0, "", aviso},
        {"--password-file is used", "", "--password-file " + errada.string(), 3, "Access denied",
         ""},
        {"--password-file, right", "CODREX_PASSWORD=errada ", "--password-file " + certa.string(),
         0, "", "Access denied"},
        {"--password-file others can read", "", "--password-file " + aberto.string(), 2,
         "can be read by other users", ""},
        {"--password alone, no terminal", "", "--password", 2, "asks on a terminal", ""},
        {"host with ;", "", "--host '127.0.0.1;port=1'", 2, "Nome de servidor inválido", ""},
        {"host with a control character", "", "--host \"$(printf 'a\\033b')\"", 2,
         "\"a\\x1Bb\"", "\x1b"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string host = c.opcoes.find("--host") == std::string::npos
                                     ? conexao(b)
                                     : "--port " + std::to_string(b.port) + " --database " +
                                           b.database;
        const Execucao e = roda(host + " " + c.opcoes + " check " + med, c.prefixo);
        EXPECT_EQ(e.saida, c.saida) << e.err;
        EXPECT_NE(e.err.find(c.noErro), std::string::npos) << e.err;
        if (!c.ausente.empty())
            EXPECT_EQ(e.err.find(c.ausente), std::string::npos) << e.err;
    }
}

// A configuration file named on the command line must be there; one without "servidor"
// means this machine, over TCP on the given port (the test server has no socket the
// client library would look for).
TEST_F(Cli, ConfigurationNamedMustExistAndAnEmptyServerIsThisMachineByPort) {
    const auto b = testdb::criarBanco("codrex_cli_config", true);
    const std::string med = FIXTURES + "/demo_medicamentos.csv";
    const std::string porta = " --port " + std::to_string(b.port) + " --database " + b.database;

    Execucao e = roda("--config " + (dir / "nada.ini").string() + porta + " process " + med);
    EXPECT_EQ(e.saida, 2) << e.err;
    EXPECT_NE(e.err.find("configuration file not found: " + (dir / "nada.ini").string()),
              std::string::npos)
        << e.err;
    EXPECT_EQ(e.out, "") << "nothing validated or sent before the configuration is known";

    const auto semServidor =
        arquivo("sem_servidor.ini", "[configuracoes]\ncaminho_clovia_local=c:\\x\n");
    e = roda("--config " + semServidor.string() + porta + " process " + med + " --altered " +
             (dir / "alt.txt").string());
    EXPECT_EQ(e.saida, 0) << e.err;
    EXPECT_GT(linhas(le(dir / "alt.txt")).size(), 4u);

    // Refused on another port, the message names the machine and the port that were tried.
    const auto vazio = arquivo("vazio.ini", "[configuracoes]\nservidor=\n");
    e = roda("--config " + vazio.string() + " --port 1 --database " + b.database + " process " +
             med + " --altered " + (dir / "alt1.txt").string());
    EXPECT_EQ(e.saida, 3) << e.err;
    EXPECT_NE(e.err.find("Servidor: 127.0.0.1:1\n"), std::string::npos) << e.err;
}

// Special files given where a file is read: a FIFO would wait for a writer forever,
// /dev/zero would be read until memory runs out, a folder threw the library's own error.
// Each is refused at once with a message that says why.
TEST_F(Cli, OnlyRegularFilesAreRead) {
    const fs::path fifo = dir / "fila";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path pasta = dir / "pasta";
    fs::create_directories(pasta);
    const std::string med = FIXTURES + "/demo_medicamentos.csv";
    const std::string naoRegular = "não é um arquivo regular";

    struct Caso {
        std::string argumentos;
        int saida;
        std::string noErro;
    };
    std::vector<Caso> casos;
    for (const std::string& especial : {fifo.string(), std::string("/dev/zero")}) {
        casos.push_back({"validate " + especial, 1, naoRegular});
        casos.push_back({"process " + especial, 1, naoRegular});
        casos.push_back({"report med --altered " + especial, 1, naoRegular});
        casos.push_back({"--config " + especial + " validate " + med, 2,
                         "configuration file is not a regular file: " + especial});
    }
    casos.push_back({"validate " + pasta.string(), 1, "Arquivo não encontrado. Verifique!"});
    casos.push_back({"process " + pasta.string(), 1, "Arquivo não encontrado. Verifique!"});
    casos.push_back({"report med --altered " + pasta.string(), 1, "o caminho é uma pasta"});
    casos.push_back({"--config " + pasta.string() + " validate " + med, 2,
                     "configuration file is not a regular file: " + pasta.string()});

    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumentos);
        // A hang would otherwise stop the whole test program; the cut-off shows as 124.
        const Execucao e = roda(c.argumentos, "timeout 20 ");
        EXPECT_EQ(e.saida, c.saida) << e.err;
        EXPECT_NE(e.err.find(c.noErro), std::string::npos) << e.err;
    }
}

// Both the report after a run and the report on its own read the listing's codes from the
// columns of the run's direction, exactly as the window does.
TEST_F(Cli, ReportReproducesTheWindowsReportForAListing) {
    const std::string arq = FIXTURES + "/demo_materiais.csv";
    for (const int direcao : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "direction " << direcao);
        const auto b = testdb::criarBanco("codrex_cli_report", true);
        const std::string reverso = direcao == 1 ? " --backward" : "";
        // Going back needs rows under the current codes: a forward run first.
        if (direcao == 1) {
            const Execucao ida = roda(conexao(b) + " process " + arq);
            ASSERT_EQ(ida.saida, 0) << ida.err;
        }
        Execucao e =
            roda(conexao(b) + " process " + arq + reverso + " --altered " +
                 (dir / "alt.txt").string() + " --not-altered " + (dir / "nao.txt").string());
        ASSERT_EQ(e.saida, 0) << e.err;
        e = roda(conexao(b) + " report mat" + reverso + " --altered " + (dir / "alt.txt").string());
        ASSERT_EQ(e.saida, 0) << e.err;

        std::vector<std::string> alterados;
        for (const auto& l : linhas(le(dir / "alt.txt")))
            alterados.push_back(utf8ParaCp1252(l));
        db::ConexaoZeos conexao(b);
        conexao.connect();
        db::Query qyMateriais(conexao, "qyMateriais");
        NullProgress progresso;
        auto janela = [&](int rgTipoProcessamento) {
            std::vector<std::string> r;
            MontaNaoAlterados(qyMateriais, ParametrosRelatorio(TipoArquivo::Material), alterados,
                              testitens::direcao(rgTipoProcessamento), r, progresso);
            return r;
        };
        const std::vector<std::string> daJanela = janela(direcao);
        std::string esperado;
        for (const auto& l : daJanela)
            esperado += cp1252ParaUtf8(l) + "\n";
        EXPECT_EQ(e.out, esperado);
        EXPECT_EQ(le(dir / "nao.txt"), esperado);
        EXPECT_GT(daJanela.size(), 4u) << "the demo leaves some material rows unaltered";
        // Read from the other direction's columns the same listing gives another report, so
        // the comparison above tells the directions apart.
        EXPECT_NE(janela(1 - direcao), daJanela);
    }
}

// The locale changes the sentences a person reads, never the exit code nor a line a script
// reads: every command gives the same code and the same standard output in Portuguese and
// in English, and its known message is in the language asked for.
TEST_F(Cli, PortugueseLocaleChangesTheSentencesOnly) {
    const std::string med = FIXTURES + "/demo_medicamentos.csv";
    const std::string cabecalho = "TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;\r\n";
    const auto ruim = arquivo("ruim.csv", cabecalho + "1;2;x;CURTA\r\n");
    struct Caso {
        std::string argumentos; // after the connection options; a fresh database each run
        int saida;
        std::string ingles, portugues; // on stderr; "" when nothing of ours is said
    };
    const std::vector<Caso> casos = {
        {"validate " + med, 0, "", ""},
        {"validate " + ruim.string(), 1, "", ""},
        {"", 2, "missing command", "falta o comando"},
        {"--bogus validate " + med, 2, "unknown option: --bogus", "opção desconhecida: --bogus"},
        {"report med", 2, "report needs --altered FILE", "report precisa de --altered ARQUIVO"},
        {"check " + med + " --grouped", -1, "", ""},
        {"process " + med + " --check --grouped --altered " + (dir / "alt.txt").string(), -1, "",
         ""},
        {"process " + med, 0, "", ""},
        {"--config " + (dir / "nada.ini").string() + " validate " + med, 2,
         "configuration file not found", "arquivo de configuração não encontrado"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.argumentos);
        std::vector<Execucao> execucoes;
        for (const char* idioma : {"LC_ALL=C ", "LC_ALL=pt_BR.UTF-8 "}) {
            const auto b = testdb::criarBanco("codrex_cli_idioma", true);
            execucoes.push_back(roda(conexao(b) + " " + c.argumentos, idioma));
        }
        const Execucao &en = execucoes[0], &pt = execucoes[1];
        if (c.saida >= 0) {
            EXPECT_EQ(en.saida, c.saida) << en.err;
        }
        EXPECT_EQ(pt.saida, en.saida) << pt.err;
        // The time estimates come from the server's own timings, in either language.
        static const std::regex estimativa("estimate=[0-9.]+");
        EXPECT_EQ(std::regex_replace(pt.out, estimativa, "estimate=?"),
                  std::regex_replace(en.out, estimativa, "estimate=?"));
        EXPECT_NE(en.err.find(c.ingles), std::string::npos) << en.err;
        EXPECT_NE(pt.err.find(c.portugues), std::string::npos) << pt.err;
        if (!c.ingles.empty()) {
            EXPECT_EQ(pt.err.find(c.ingles), std::string::npos) << pt.err;
        }
    }

    // The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides.
    const std::vector<std::pair<std::string, bool>> locais = {
        {"LC_ALL=pt_BR.UTF-8 LANG=C ", true},
        {"LC_ALL=C LC_MESSAGES=pt_BR LANG=pt_BR.UTF-8 ", false},
        {"LC_ALL= LC_MESSAGES=pt_BR.UTF-8 LANG=C ", true},
        {"LC_ALL= LC_MESSAGES=en_US.UTF-8 LANG=pt_BR.UTF-8 ", false},
        {"LC_ALL= LC_MESSAGES= LANG=pt_PT.UTF-8 ", true},
        {"LC_ALL= LC_MESSAGES= LANG= ", false},
    };
    for (const auto& [prefixo, portugues] : locais) {
        SCOPED_TRACE(prefixo);
        const Execucao e = roda("", prefixo);
        EXPECT_EQ(e.saida, 2);
        EXPECT_NE(e.err.find(portugues ? "falta o comando" : "missing command"), std::string::npos)
            << e.err;
    }

    // The Portuguese usage names the same options and commands as the English one.
    auto nomes = [](const std::string& uso) {
        static const std::regex nome(R"((?:^|[\s\[|])(--?[a-z][a-z0-9-]*)|^  ([a-z]+))",
                                     std::regex::multiline);
        std::set<std::string> r;
        for (std::sregex_iterator i(uso.begin(), uso.end(), nome), fim; i != fim; ++i)
            r.insert((*i)[1].matched ? (*i)[1].str() : (*i)[2].str());
        return r;
    };
    const Execucao ajudaEn = roda("--help", "LC_ALL=C ");
    const Execucao ajudaPt = roda("--help", "LC_ALL=pt_BR.UTF-8 ");
    EXPECT_NE(ajudaPt.out, ajudaEn.out);
    EXPECT_GT(nomes(ajudaEn.out).size(), 20u) << ajudaEn.out;
    EXPECT_EQ(nomes(ajudaPt.out), nomes(ajudaEn.out)) << ajudaPt.out;
}

} // namespace
