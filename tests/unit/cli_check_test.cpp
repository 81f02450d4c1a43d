// `codrex-cli check` and `process --check`, the built executable against the test server:
// exit codes, the lines on standard output, the predicted listing against the real run's,
// and nothing written.
#include "core/base/cp1252.h"
#include "tests/support/cli.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using testcli::Execucao;
using testcli::le;
using testcli::linhas;

const std::string FIXTURES = CODREX_FIXTURES;

// The demo's first two medicine lines, the second renumbered so that it searches for the
// first one's new code: AAS INFANTIL moves 90100137 -> 90500251, then TRANSAMIN moves
// 90500251 -> 90500502, taking AAS INFANTIL's rows along.
std::string arquivoComCadeia() {
    const auto l = linhas(le(FIXTURES + "/demo_medicamentos.csv"));
    std::string segunda = l[2];
    segunda.replace(segunda.find(';') + 1, 8, "90500251");
    return l[0] + "\n" + l[1] + "\n" + segunda + "\n";
}

class CliCheck : public testcli::Cli {
protected:
    CliCheck() : testcli::Cli("codrex_cli_check_test_") {}
};

std::string somas(const db::ConnectionSettings& b) {
    std::string s;
    for (auto& l : testdb::consultar(b, "CHECKSUM TABLE parametros, usuarios, convenios, "
                                        "bras_medicamentos, valoresmedicamentos, materiais, "
                                        "valoresmateriais"))
        s += *l[0] + "=" + l[1].value_or("NULL") + " ";
    return s;
}

// What the codrex-cli connection that previewed sent: it is the one that asked for the
// session's sql_mode.
std::vector<std::string> enviadosPelaPrevia(const db::ConnectionSettings& b,
                                            const testdb::LogGeral& log) {
    const auto id = testdb::valor(
        b, "SELECT MAX(c.thread_id) FROM mysql.general_log c, mysql.general_log q WHERE "
           "q.thread_id = c.thread_id AND c.command_type = 'Connect' AND c.argument LIKE '% on " +
               b.database + " %' AND q.argument = 'SELECT @@SESSION.sql_mode'");
    if (!id)
        return {};
    return log.statementsDe(std::stoul(*id));
}

TEST_F(CliCheck, ChainIsReportedNothingIsWrittenAndTheListingIsTheRunsOwn) {
    const auto b = testdb::criarBanco("codrex_cli_check", true);
    const testdb::LogGeral log(b);
    const fs::path arq = arquivo("cadeia.csv", arquivoComCadeia());
    const std::string antes = somas(b);

    const Execucao e =
        roda(conexao(b) + " check " + arq.string() + " --altered " + (dir / "prev.txt").string());
    EXPECT_EQ(e.saida, 6) << e.err;
    const auto out = linhas(e.out);
    // Standard output: the findings, then the summary.
    ASSERT_EQ(out.size(), 2u) << e.out;
    EXPECT_EQ(out[0], "chain 90100137>90500251 90500251>90500502");
    EXPECT_EQ(out.back().rfind("items=2 would-alter=2 rows=", 0), 0u) << out.back();
    EXPECT_EQ(somas(b), antes);
    const auto enviados = enviadosPelaPrevia(b, log);
    ASSERT_FALSE(enviados.empty());
    for (const std::string& s : enviados)
        EXPECT_TRUE(s.rfind("SELECT ", 0) == 0 || s.rfind("EXPLAIN SELECT ", 0) == 0) << s;

    // process --check stops before sending anything else. Its standard output is kept for
    // the listing, so the findings go to standard error.
    const Execucao pc = roda(conexao(b) + " process " + arq.string() + " --check --log " +
                             (dir / "log.txt").string());
    EXPECT_EQ(pc.saida, 6) << pc.err;
    EXPECT_NE(pc.err.find("\nchain 90100137>90500251 90500251>90500502\n"), std::string::npos)
        << pc.err;
    EXPECT_EQ(pc.out, "");
    EXPECT_EQ(somas(b), antes);
    for (const std::string& l : linhas(le(dir / "log.txt")))
        EXPECT_TRUE(l.rfind("SELECT ", 0) == 0 || l.rfind("EXPLAIN SELECT ", 0) == 0) << l;

    // The run itself then prints exactly the predicted listing.
    const Execucao r =
        roda(conexao(b) + " process " + arq.string() + " --altered " + (dir / "run.txt").string());
    EXPECT_EQ(r.saida, 0) << r.err;
    EXPECT_EQ(le(dir / "run.txt"), le(dir / "prev.txt"));
    EXPECT_EQ(linhas(le(dir / "run.txt")).size(), 6u);
}

TEST_F(CliCheck, ExitCodes) {
    const auto b = testdb::criarBanco("codrex_cli_check_saidas", true);
    const std::string demo = FIXTURES + "/demo_medicamentos.csv";

    // The demo file only shares an old code between two items: nothing changes its meaning.
    Execucao e = roda(conexao(b) + " check " + demo);
    EXPECT_EQ(e.saida, 0) << e.err;
    EXPECT_EQ(linhas(e.out).front(), "shared-old-code 90102877>90505271 90102877>90505522")
        << e.out;
    EXPECT_EQ(linhas(e.out).back().rfind("items=47 would-alter=45 rows=121 estimate=", 0), 0u)
        << e.out;

    const fs::path ruim = arquivo("ruim.csv", "isto nao e uma tabela\n");
    EXPECT_EQ(roda(conexao(b) + " check " + ruim.string()).saida, 1);

    // A port nobody listens on.
    db::ConnectionSettings fechado = b;
    fechado.port = 1;
    EXPECT_EQ(roda(conexao(fechado) + " check " + demo).saida, 3);

    // With --check, a clean file is processed as usual.
    e = roda(conexao(b) + " process " + demo + " --check --altered " + (dir / "alt.txt").string());
    EXPECT_EQ(e.saida, 0) << e.err;
    EXPECT_EQ(linhas(le(dir / "alt.txt")).size(), 49u);
}

} // namespace
